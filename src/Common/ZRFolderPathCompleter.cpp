#include "Common/ZRFolderPathCompleter.h"

#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>

ZRFolderPathCompleter::ZRFolderPathCompleter(QLineEdit* field, QFileDialog* chooser)
    : QObject(field)
    , m_field(field)
    , m_chooser(chooser)
{
    field->setCompleter(nullptr);
    field->installEventFilter(this);
}

ZRFolderPathCompleter* ZRFolderPathCompleter::install(QFileDialog* chooser)
{
    auto* field = chooser ? chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!field)
        return nullptr;
    if (auto* existing = field->findChild<ZRFolderPathCompleter*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new ZRFolderPathCompleter(field, chooser);
}

QString ZRFolderPathCompleter::completion(const QString& text, const QString& base)
{
    if (text.isEmpty())
        return text;
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    const QString folderPart = text.left(slash + 1); // with its slash; empty for a bare name
    const QString namePart = text.mid(slash + 1);
    QString folder = folderPart;
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
        folder.replace(0, 1, QDir::homePath());
    else if (namePart.startsWith(QLatin1Char('~')) && folderPart.isEmpty())
        return text; // "~" and "~name" are left to the person
    if (!QDir::isAbsolutePath(folder))
        folder = QDir(base).filePath(folder);
    QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot;
    if (namePart.startsWith(QLatin1Char('.')))
        filters |= QDir::Hidden;
    QStringList matches;
    for (const QString& name : QDir(folder).entryList(filters, QDir::Name))
        if (name.startsWith(namePart))
            matches << name;
    if (matches.isEmpty())
        return text;
    QString common = matches.first();
    for (const QString& name : matches) {
        qsizetype same = 0;
        while (same < common.size() && same < name.size() && common[same] == name[same])
            ++same;
        common.truncate(same);
    }
    QString result = text + common.mid(namePart.size());
    if (matches.size() == 1)
        result += QLatin1Char('/');
    return result;
}

bool ZRFolderPathCompleter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && m_chooser) {
            const QString text = m_field->text();
            const QString completed = completion(text, m_chooser->directory().absolutePath());
            if (completed != text) {
                m_field->setText(completed);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
