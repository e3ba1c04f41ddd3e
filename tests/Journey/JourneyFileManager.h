#pragma once
// A file manager for the journey: owns org.freedesktop.FileManager1 on the test's session bus
// and keeps what it was asked to show. Answers from the main thread's event loop, which the
// test keeps running while it waits.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>

class JourneyFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    bool registerOnBus()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this, QDBusConnection::ExportAllInvokables)
            && bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    Q_INVOKABLE void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown << uris;
    }
    QStringList shown;
};
