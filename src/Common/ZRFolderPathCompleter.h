#pragma once
// Completion for the path field of our folder choosers that never changes the text while
// the person types. The dialog's own popup completer is taken off: its popup takes the
// focus, and the dialog then writes its list's selection into the field between two keys,
// so a path typed quickly came out garbled. Tab instead completes the last part of the path
// to what the folders there have in common ("/" added once one folder is left); a Tab with
// nothing to complete moves on as usual. Main thread; owned by the field it serves.
#include <QObject>
#include <QPointer>
#include <QString>

class QFileDialog;
class QLineEdit;

class ZRFolderPathCompleter : public QObject {
    Q_OBJECT
public:
    // Attaches to the chooser's file-name field; null when the chooser has none.
    static ZRFolderPathCompleter* install(QFileDialog* chooser);
    // `text` as Tab completes it: relative paths against `base`, "~" as the home folder;
    // only ever adds to the end, and gives `text` unchanged when no folder fits.
    static QString completion(const QString& text, const QString& base);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZRFolderPathCompleter(QLineEdit* field, QFileDialog* chooser);
    QLineEdit* m_field;
    QPointer<QFileDialog> m_chooser;
};
