/*
 * Answers screen-saver calls over D-Bus and records each one for the test to inspect. The host
 * moves the service object to its own thread, where the slots run, while the test sets the answer
 * and reads the calls from another; a mutex guards that shared state.
 */
#pragma once
// A tiny org.freedesktop.ScreenSaver service on its own bus connection and thread, so the
// framework's blocking calls really travel through the session bus and get answered.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QMutex>
#include <QObject>
#include <QThread>

class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    struct Call {
        QString method;
        QString application;
        QString reason;
        uint cookie = 0;
    };
    enum class Answer { Cookies, ZeroCookie, Error };

    QList<Call> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    void setAnswer(Answer answer)
    {
        QMutexLocker lock(&m_mutex);
        m_answer = answer;
    }

public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason)
    {
        QMutexLocker lock(&m_mutex);
        // Only real cookies advance the counter, so they run 41, 42 and so on; the other answers
        // record 0.
        const uint cookie = m_answer == Answer::Cookies ? m_nextCookie++ : 0;
        m_calls.append({QStringLiteral("Inhibit"), application, reason, cookie});
        // Once an error reply is sent, Qt discards the slot's return value.
        if (m_answer == Answer::Error)
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not now"));
        return cookie;
    }
    void UnInhibit(uint cookie)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append({QStringLiteral("UnInhibit"), {}, {}, cookie});
    }

private:
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    Answer m_answer = Answer::Cookies;
    uint m_nextCookie = 41;
};

// Owns the service's thread and bus connection for one test.
class FakeScreenSaverHost {
public:
    FakeScreenSaverHost()
        : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("zr-test-screensaver")))
    {
        m_thread.start();
        service.moveToThread(&m_thread);
        // The object is registered before the name, so a client that sees the name finds the
        // object.
        registered = m_connection.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &service,
                                                 QDBusConnection::ExportAllSlots)
            && m_connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }
    ~FakeScreenSaverHost()
    {
        m_connection.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        m_connection.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("zr-test-screensaver"));
        // The thread must have finished before its members are destroyed, as destroying a running
        // QThread aborts the program.
        m_thread.quit();
        m_thread.wait();
    }

    FakeScreenSaver service;
    bool registered = false;

private:
    QThread m_thread;
    QDBusConnection m_connection;
};
