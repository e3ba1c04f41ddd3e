/*
 * Judges the whole text an edit would leave, not the characters typed. The validator installed by
 * the constructor passes each proposal to the virtual shouldAcceptProposedText(), so a subclass
 * changes the rule by overriding that one method. textChanged keeps a copy of the text that last
 * stood, and the validator compares against it to tell an edit from text already there.
 */
#include "Common/CoreUI/ZRLengthLimitTextField.h"

#include <QValidator>

namespace {
// Every edit through the field's editor reaches validate() with the text it would leave;
// refusing it (Invalid) makes the editor undo that edit. setText() is not validated.
class EditFilter : public QValidator {
public:
    explicit EditFilter(ZRLengthLimitTextField* field)
        : QValidator(field), m_field(field)
    {
    }
    State validate(QString& input, int&) const override
    {
        // The text the field already holds (set from code, say) is not an edit: judging it
        // would only silence returnPressed and editingFinished.
        if (m_field->isSettingTextFromCode() || input == m_field->acceptedText())
            return Acceptable;
        return m_field->shouldAcceptProposedText(input) ? Acceptable : Invalid;
    }

private:
    ZRLengthLimitTextField* m_field;
};
} // namespace

ZRLengthLimitTextField::ZRLengthLimitTextField(QWidget* parent)
    : QLineEdit(parent)
{
    // setValidator() does not take ownership; the filter is a child of the field, so its back
    // pointer stays valid.
    setValidator(new EditFilter(this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { m_acceptedText = text; });
}

void ZRLengthLimitTextField::setText(const QString& text)
{
    // Raised for the base call only, so a validate() made during it accepts the text and later
    // edits are judged again.
    m_settingTextFromCode = true;
    QLineEdit::setText(text);
    m_settingTextFromCode = false;
}

void ZRLengthLimitTextField::setAllowedMaxLength(std::uint64_t allowedMaxLength, bool ignoreWhiteSpace)
{
    // The current text is not judged again; a new limit first counts at the next edit.
    m_allowedMaxLength = allowedMaxLength;
    m_ignoreWhiteSpace = ignoreWhiteSpace;
}

bool ZRLengthLimitTextField::isWhiteSpace(QChar c)
{
    return c == QChar(u'\t') || c.category() == QChar::Separator_Space;
}

QString ZRLengthLimitTextField::trimmedOfWhiteSpace(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text.at(begin)))
        ++begin;
    // Stopping at begin makes an all-blank text come out empty. Blanks between other characters
    // stay: space, a, space, b, tab gives begin 1 and end 4, so 3 units remain.
    while (end > begin && isWhiteSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool ZRLengthLimitTextField::shouldChangeTextInRange(qsizetype location, qsizetype length,
                                                     const QString& replacement) const
{
    const QString current = text();
    // Subtracting avoids the overflow location + length could have; location is known to be within
    // the text by then. With 5 units, location 3 and length 3 fail, as 3 > 2.
    if (location < 0 || length < 0 || location > current.size() || length > current.size() - location)
        return false;
    QString proposed = current;
    proposed.replace(location, length, replacement);
    return shouldAcceptProposedText(proposed);
}

bool ZRLengthLimitTextField::shouldAcceptProposedText(const QString& proposed) const
{
    return passesLengthFilter(proposed);
}

bool ZRLengthLimitTextField::passesLengthFilter(const QString& proposed) const
{
    if (m_allowedMaxLength == 0)
        return true;
    const QString measured = m_ignoreWhiteSpace ? trimmedOfWhiteSpace(proposed) : proposed;
    return std::uint64_t(measured.size()) <= m_allowedMaxLength;
}
