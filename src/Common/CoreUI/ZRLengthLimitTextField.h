#pragma once
// A single-line field that refuses an edit (typing, pasting, deleting) whose result is longer
// than allowedMaxLength UTF-16 code units, optionally after trimming whitespace (space
// separators and tab, no line breaks) from both ends. 0 = no limit. Text set from code is not
// filtered. Main thread only.
#include <QLineEdit>
#include <cstdint>

class ZRLengthLimitTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit ZRLengthLimitTextField(QWidget* parent = nullptr);

    void setAllowedMaxLength(std::uint64_t allowedMaxLength, bool ignoreWhiteSpace);
    std::uint64_t allowedMaxLength() const { return m_allowedMaxLength; }
    bool ignoreWhiteSpace() const { return m_ignoreWhiteSpace; }

    // The edit filter: may the current text's UTF-16 range [location, location + length) be
    // replaced by `replacement`?
    bool shouldChangeTextInRange(qsizetype location, qsizetype length, const QString& replacement) const;
    // The same filter on the text an edit would leave.
    virtual bool shouldAcceptProposedText(const QString& proposed) const;

    // The whitespace the trimming removes: tab and the Unicode space separators (Zs).
    static bool isWhiteSpace(QChar c);
    static QString trimmedOfWhiteSpace(const QString& text);

    // Text set from code is taken as it is, and the editor then judges edits from it.
    void setText(const QString& text);
    bool isSettingTextFromCode() const { return m_settingTextFromCode; }

    // The text as it stands after the last accepted edit or the last setText().
    const QString& acceptedText() const { return m_acceptedText; }

protected:
    // The length filter on its own, for subclasses that add theirs first.
    bool passesLengthFilter(const QString& proposed) const;

private:
    std::uint64_t m_allowedMaxLength = 0;
    bool m_ignoreWhiteSpace = false;
    QString m_acceptedText;
    bool m_settingTextFromCode = false;
};
