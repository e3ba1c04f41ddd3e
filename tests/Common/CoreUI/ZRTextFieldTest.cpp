// The edit filters of the length-limited and numeric fields, and the numeric field's focus reports.
#include "Common/CoreUI/ZRLengthLimitTextField.h"
#include "Common/CoreUI/ZRNumericTextField.h"
#include "Common/CoreUI/ZRNumericTextFieldDelegate.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Each row describes one proposed edit: `replacement` takes the place of `length` units from
// `location` in `current`, under the given limit. The same edit is put to both fields, so a row
// carries two verdicts. In the table the numeric field never allows what the length field refuses,
// because its digit rule comes on top of the length rule.
struct FilterCase {
    const char* what;
    std::uint64_t limit;
    bool ignoreWhiteSpace;
    QString current;
    // Location and length count UTF-16 units, as QString does, so a character outside the BMP
    // takes two of them.
    qsizetype location;
    qsizetype length;
    QString replacement;
    bool lengthFieldAllows;
    bool numericFieldAllows;
};

QString u16(const char16_t* text) { return QString::fromUtf16(text); }

// The filters are asked directly here, without an edit through the editor, so a wrong verdict
// shows up apart from any editor behaviour.
TEST(ZRTextFieldTest, EditFiltersFollowTheirRules)
{
    // With a limit of 4, one of these beside another makes exactly 4 units and passes, while two
    // of them and an "a" make 5 and are refused.
    const QString grin = u16(u"\U0001F600"); // two UTF-16 code units
    // The limit applies to the text as it would be after the edit. Replacing one unit at 1 in
    // "1920" with "00" gives "10020", five units, and is refused; replacing two with "28" gives
    // "1280" and passes. " 1920 " has six units but trims to four when white space is ignored. The
    // range past the end asks for 1 + 5 = 6 units of a two-unit text, so both fields refuse it
    // although the digit itself would do.
    const FilterCase cases[] = {
        {"fifth digit", 4, true, "1920", 4, 0, "1", false, false},
        {"fourth digit", 4, true, "192", 3, 0, "0", true, true},
        {"padded paste trims to four", 4, true, "", 0, 0, " 1920 ", true, false},
        {"five digits after a space", 4, true, "", 0, 0, " 12345", false, false},
        {"spaces counted when not ignored", 4, false, "", 0, 0, " 1920 ", false, false},
        {"tab is whitespace", 4, true, "", 0, 0, "\t1920\t", true, false},
        {"no-break and ideographic spaces are whitespace", 4, true, "", 0, 0,
         u16(u"\u00A01920\u3000"), true, false},
        {"a line feed is not whitespace", 4, true, "", 0, 0, "1920\n", false, false},
        {"a line separator is not whitespace", 4, true, "", 0, 0, u16(u"1920\u2028"), false, false},
        {"inner spaces stay", 4, true, "", 0, 0, "19 20", false, false},
        {"letter", 4, true, "12", 2, 0, "a", true, false},
        {"minus sign", 4, true, "12", 0, 0, "-", true, false},
        {"decimal point", 4, true, "12", 1, 0, ".", true, false},
        {"space", 4, true, "12", 1, 0, " ", true, false},
        {"full-width digit", 4, true, "12", 2, 0, u16(u"\uFF13"), true, false},
        {"Arabic-Indic digit", 4, true, "12", 2, 0, u16(u"\u0663"), true, false},
        {"deleting everything", 4, true, "1920", 0, 4, "", true, true},
        {"replacing a selection", 4, true, "1920", 1, 2, "28", true, true},
        {"replacement that grows past the limit", 4, true, "1920", 1, 1, "00", false, false},
        {"non-BMP characters count two each", 4, false, grin, 2, 0, grin, true, false},
        {"one unit too many with non-BMP", 4, false, grin + grin, 4, 0, "a", false, false},
        {"non-BMP between letters", 4, false, "a", 1, 0, grin + "b", true, false},
        {"limit 0 allows any length", 0, false, "", 0, 0, QString(5000, u'7'), true, true},
        {"limit 0 still needs digits", 0, false, "", 0, 0, "12a", true, false},
        {"range past the end", 4, true, "12", 1, 5, "3", false, false},
    };
    // New fields for each row keep the limit and text of one case from reaching the next.
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        ZRLengthLimitTextField lengthField;
        ZRNumericTextField numericField;
        lengthField.setAllowedMaxLength(c.limit, c.ignoreWhiteSpace);
        numericField.setAllowedMaxLength(c.limit, c.ignoreWhiteSpace);
        lengthField.setText(c.current);
        numericField.setText(c.current);
        EXPECT_EQ(lengthField.shouldChangeTextInRange(c.location, c.length, c.replacement), c.lengthFieldAllows);
        EXPECT_EQ(numericField.shouldChangeTextInRange(c.location, c.length, c.replacement), c.numericFieldAllows);
    }
}

TEST(ZRTextFieldTest, WhiteSpaceSetIsTabAndSpaceSeparators)
{
    // Tab is the one control character in the set; the others here are Unicode space separators,
    // with U+2000 and U+200A as the two ends of a run.
    for (char16_t c : {u'\t', u' ', u'\u00A0', u'\u1680', u'\u2000', u'\u200A', u'\u202F', u'\u205F', u'\u3000'})
        EXPECT_TRUE(ZRLengthLimitTextField::isWhiteSpace(QChar(c))) << int(c);
    // QChar::isSpace() accepts the line breaks in this list, so it cannot stand in for
    // isWhiteSpace(). The zero-width space is a format character, not a separator, and stays out
    // too.
    for (char16_t c : {u'\n', u'\r', u'\v', u'\f', u'\u0085', u'\u2028', u'\u2029', u'\u200B', u'a', u'0'})
        EXPECT_FALSE(ZRLengthLimitTextField::isWhiteSpace(QChar(c))) << int(c);
    // Trimming works from both ends and stops at the first other character, so the space between
    // the digits survives.
    EXPECT_EQ(ZRLengthLimitTextField::trimmedOfWhiteSpace(u16(u"\t \u3000 1 2\u00A0 ")), "1 2");
    EXPECT_EQ(ZRLengthLimitTextField::trimmedOfWhiteSpace("   "), "");
}

// Edits made through the field's own editor (inserting and pasting as a person does)
// are refused when the filter says no, and leave the text as it was.
TEST(ZRTextFieldTest, EditorEditsAreFiltered)
{
    ZRNumericTextField field;
    field.setAllowedMaxLength(4, true);
    field.insert("19");
    field.insert("2");
    field.insert("0");
    EXPECT_EQ(field.text(), "1920");
    // A fifth digit would make five units, so the whole insertion is dropped.
    field.insert("1");
    EXPECT_EQ(field.text(), "1920");
    field.selectAll();
    // The "x" would replace all four digits and leave one unit, well within the limit, so this
    // refusal comes from the digit rule. The selected digits must survive it.
    field.insert("x");
    EXPECT_EQ(field.text(), "1920");
    field.selectAll();
    // A deletion is an edit with an empty replacement. It has to pass the digit rule, or the field
    // could not be emptied.
    field.del();
    EXPECT_EQ(field.text(), "");

    ZRLengthLimitTextField lengthField;
    lengthField.setAllowedMaxLength(4, true);
    lengthField.insert(" 1920 ");
    // White space is ignored for counting only: the accepted text keeps its spaces and is six
    // units long under a limit of four.
    EXPECT_EQ(lengthField.text(), " 1920 ");
    lengthField.clear();
    lengthField.insert(" 12345");
    // A paste that is too long is refused whole, not cut down to its first four digits.
    EXPECT_EQ(lengthField.text(), "");
}

// Keeps the reports in the order of arrival, so that a missing, doubled or misordered one makes
// the list differ from the expected one.
class RecordingResponderDelegate : public ZRNumericTextFieldDelegate {
public:
    void didBecomeFirstResponder(ZRNumericTextField* field) override { events.append({true, field}); }
    void didResignFirstResponder(ZRNumericTextField* field) override { events.append({false, field}); }
    // True stands for focus gained and false for focus lost, each with the field that sent it.
    QList<QPair<bool, ZRNumericTextField*>> events;
};

// This compiles and can be instantiated only because the base class gives both callbacks a body,
// so a delegate may leave them out.
class SilentResponderDelegate : public ZRNumericTextFieldDelegate {};

TEST(ZRTextFieldTest, FocusReportsFireOncePerFocusChange)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* width = new ZRNumericTextField(&window);
    auto* height = new ZRNumericTextField(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(width);
    layout->addWidget(height);
    layout->addWidget(other);
    RecordingResponderDelegate delegate;
    SilentResponderDelegate silent;
    width->setResponderDelegate(&delegate);
    height->setResponderDelegate(&silent);
    window.show();
    window.activateWindow();
    // Widgets get keyboard focus only in the active window, so the focus steps below cannot begin
    // before this.
    ASSERT_TRUE(TestSupport::waitFor([&] { return window.isActiveWindow(); }));

    other->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(TestSupport::waitFor([&] { return other->hasFocus(); }));
    // A field may have been given the focus as the window opened. Once the plain line edit holds
    // it, the list is emptied and counting starts from a known state.
    delegate.events.clear();

    width->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(TestSupport::waitFor([&] { return width->hasFocus(); }));
    // This moves straight from one numeric field to the other, so the loss in `width` and the gain
    // in `height` belong to a single change.
    height->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(TestSupport::waitFor([&] { return height->hasFocus(); }));
    width->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(TestSupport::waitFor([&] { return width->hasFocus(); }));
    other->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(TestSupport::waitFor([&] { return other->hasFocus(); }));
    // Gives a late or doubled report the chance to arrive before the list is compared.
    QApplication::processEvents();

    // `width` gains and loses the focus twice. The changes of `height` go to the silent delegate,
    // so none of them may appear here.
    const QList<QPair<bool, ZRNumericTextField*>> expected = {
        {true, width}, {false, width}, {true, width}, {false, width}};
    EXPECT_EQ(delegate.events, expected);
    // `height` lost the focus when `width` was given it for the second time, and its own state
    // must agree even though its delegate ignored the report.
    EXPECT_FALSE(height->isFirstResponder());
}

} // namespace
