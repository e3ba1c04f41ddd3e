#pragma once
// A field that records a key combination: click it, press the combination and it shows
// it in the desktop's notation ("Ctrl+Shift+R"); Escape cancels the editing, Backspace (or
// Delete) clears the field. A combination needs Ctrl, Alt or Super unless its key is a
// function key (Shift alone would swallow typing). While editing, the field holds the
// keyboard so that global hot keys do not fire. A combination that another program holds
// is shown struck through with a tip. Main thread only.
#include <QWidget>
#include <optional>

struct ZRHotkey;

class ZRHotKeyRecorderField : public QWidget {
    Q_OBJECT
public:
    explicit ZRHotKeyRecorderField(QWidget* parent = nullptr);
    ~ZRHotKeyRecorderField() override;

    // The combination in the stored numbering, or none.
    std::optional<ZRHotkey> hotKey() const;
    void setHotKey(const std::optional<ZRHotkey>& hotKey);
    // Shown as taken by another program (struck through, with a tip).
    bool isTaken() const { return m_taken; }
    void setTaken(bool taken);
    bool isEditing() const { return m_editing; }
    // What the field shows now.
    QString text() const;

    QSize sizeHint() const override;

signals:
    // Editing ended (combination pressed, cleared, cancelled or focus left).
    void editingFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void beginEditing();
    void endEditing();

    quint16 m_keyCode = 0;
    quint64 m_modifierFlags = 0;
    bool m_hasHotKey = false;
    bool m_taken = false;
    bool m_editing = false;
};
