#pragma once
// Named notifications. Observers are called on the main thread: synchronously
// when posted there, otherwise through the main queue. Any thread may post,
// add or remove observers.
#include <QString>
#include <QVariantMap>
#include <functional>
#include <mutex>
#include <vector>

struct ZRNotification {
    QString name;
    const void* object = nullptr; // the sender, or null
    QVariantMap userInfo;
};

class ZRNotificationCenter {
public:
    using Token = quint64;
    using Handler = std::function<void(const ZRNotification&)>;

    static ZRNotificationCenter& defaultCenter();

    // `object` null observes every sender.
    Token addObserver(const QString& name, const void* object, Handler handler);
    void removeObserver(Token token);
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

private:
    struct Entry {
        Token token;
        QString name;
        const void* object;
        std::shared_ptr<Handler> handler;
    };
    void deliver(const ZRNotification& notification);

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    Token m_nextToken = 1;
};
