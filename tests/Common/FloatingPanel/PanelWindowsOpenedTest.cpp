// The panel's library and preferences buttons open the real windows, pressed as a person
// presses them.
#include "PanelTestSupport.h"

#include "Common/MediaController/ZRMediaViewController.h"
#include "Common/Preference/ZRPreferencePane.h"
#include "TestSupport.h"

#include <QApplication>

namespace {
QWidget* visibleTopLevel(const QString& objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}

TEST_F(PanelTest, LibraryButtonOpensThePopoverAtTheButton)
{
    clickOn(ui().mediaButn);
    QWidget* popover = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (popover = visibleTopLevel(QStringLiteral("mediaPopover"))) != nullptr; }, 3000));
    TestSupport::waitFor([&] { return popover->isActiveWindow(); }, 2000);
    const QRect button(ui().mediaButn->mapToGlobal(QPoint(0, 0)), ui().mediaButn->size());
    const QRect frame = popover->frameGeometry();
    // Hanging from the button, or standing on it when there is no room below.
    EXPECT_TRUE(frame.top() == button.bottom() + 1 || frame.bottom() == button.top() - 1)
        << frame.top() << " " << frame.bottom() << " button " << button.top() << "-" << button.bottom();
    EXPECT_NE(popover->findChild<QWidget*>(QStringLiteral("browserView")), nullptr);
    // Pressed again: the same popover, not a second one.
    TestSupport::runProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(TestSupport::waitFor([&] { return !popover->isVisible(); }, 2000));
    clickOn(ui().mediaButn);
    ASSERT_TRUE(TestSupport::waitFor([&] { return popover->isVisible(); }, 3000));
}

TEST_F(PanelTest, PreferencesButtonOpensThePreferencesWindow)
{
    clickOn(ui().preferenceButn);
    QWidget* window = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (window = visibleTopLevel(QStringLiteral("preferenceWindow"))) != nullptr; }, 3000));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Preferences"));
    EXPECT_NE(window->findChild<ZRPreferencePane*>(QStringLiteral("GENERAL_PANEL")), nullptr);
    int exitCode = 0;
    const QString found = TestSupport::runProgram(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Preferences")}, &exitCode);
    EXPECT_FALSE(found.trimmed().isEmpty()) << "the X server shows it";
}
} // namespace
