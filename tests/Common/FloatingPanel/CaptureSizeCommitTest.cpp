/*
 * Feeds ZRCaptureSizeCommit::commit with text as typed into the width or height field and checks
 * the texts and the region size it hands back. A table of cases drives one parameterised test,
 * with the arguments and the expected result side by side in a row. An empty optional means that
 * the field or the region is left as it is, and a 0 inside a size stands for the side that does
 * not change. A separate test covers the call without a display, which is answered with false.
 */
#include "Common/ZRCaptureSizeCommit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {
using Field = ZRCaptureSizeCommit::Field;
using Size = std::pair<qint64, qint64>;

struct CommitCase {
    // Becomes the last part of the gtest name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    Field field;
    QString text;
    QRectF captureRect;
    QSizeF display;
    bool locked;
    // Expected:
    std::optional<QString> widthText;
    std::optional<QString> heightText;
    bool warning;
    std::optional<Size> size;
};

class CaptureSizeCommitTest : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CaptureSizeCommitTest, FieldsAndRegionFollowTheRules)
{
    const CommitCase& c = GetParam();
    const auto result = ZRCaptureSizeCommit::commit(c.field, c.text, c.captureRect, c.display, c.locked);
    // Rejected and unchanged input is answered with true as well.
    EXPECT_TRUE(result.answer);
    EXPECT_EQ(result.widthText, c.widthText);
    EXPECT_EQ(result.heightText, c.heightText);
    EXPECT_EQ(result.showSizeWarning, c.warning);
    EXPECT_EQ(result.captureRegionSize, c.size);
}

const QSizeF kFullHd(1920, 1080);
const QSizeF kWide(1440, 900);

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureSizeCommitTest,
    ::testing::Values(
        CommitCase{"BelowMinimumRestoresAndWarns", Field::Width, "100", {0, 0, 640, 480}, kFullHd, false,
                   "640", std::nullopt, true, std::nullopt},
        CommitCase{"HeightBelowMinimum", Field::Height, "119", {0, 0, 640, 480}, kFullHd, true,
                   std::nullopt, "480", true, std::nullopt},
        CommitCase{"ZeroRestoresSilently", Field::Width, "0", {0, 0, 640, 480}, kFullHd, false,
                   "640", std::nullopt, false, std::nullopt},
        CommitCase{"LettersRestoreSilently", Field::Width, "abc", {0, 0, 640, 480}, kFullHd, false,
                   "640", std::nullopt, false, std::nullopt},
        CommitCase{"PastedTextWithDigitsAndLetters", Field::Height, "12px", {0, 0, 640, 480}, kFullHd, false,
                   std::nullopt, "480", false, std::nullopt},
        CommitCase{"EmptyRestoresSilently", Field::Height, "", {0, 0, 640, 480}, kFullHd, false,
                   std::nullopt, "480", false, std::nullopt},
        CommitCase{"UnchangedDoesNothing", Field::Width, "640", {0, 0, 640.7, 480}, kFullHd, true,
                   std::nullopt, std::nullopt, false, std::nullopt},
        CommitCase{"WiderThanDisplayIsReduced", Field::Width, "5000", {0, 0, 640, 480}, kWide, false,
                   "1440", std::nullopt, false, Size{1440, 0}},
        CommitCase{"UnlockedHeightKeepsWidth", Field::Height, "600", {0, 0, 640, 480}, kFullHd, false,
                   std::nullopt, std::nullopt, false, Size{0, 600}},
        CommitCase{"LockedFourThirds", Field::Width, "400", {0, 0, 800, 600}, kFullHd, true,
                   "400", "300", false, Size{400, 300}},
        // h = 122 / (1000 / 700) = 85.39999999999999; w = trunc(r * h) = 121.
        CommitCase{"LockedDoublePrecision", Field::Width, "122", {0, 0, 1000, 700}, kFullHd, true,
                   "121", "86", false, Size{121, 85}},
        CommitCase{"LockedHeightOverBothLimits", Field::Height, "1000", {0, 0, 1600, 900}, kWide, true,
                   "1440", "810", false, Size{1440, 810}},
        CommitCase{"LockedWidthLimitedByDisplayHeight", Field::Width, "1900", {0, 0, 600, 600}, kFullHd, true,
                   "1080", "1080", false, Size{1080, 1080}}),
    [](const ::testing::TestParamInfo<CommitCase>& info) { return std::string(info.param.name); });

TEST(CaptureSizeCommit, AnswersFalseWithoutTheDisplay)
{
    // 800 is a valid change from 640, so the missing display alone decides the outcome.
    const auto result = ZRCaptureSizeCommit::commit(Field::Width, "800", {0, 0, 640, 480}, std::nullopt, false);
    EXPECT_FALSE(result.answer);
    EXPECT_FALSE(result.widthText);
    EXPECT_FALSE(result.captureRegionSize);
}
} // namespace
