/*
 * Keeps a list of observers and calls those that match a posted name and sender. post() delivers
 * at once on the main thread and otherwise queues a copy of the notification with dispatchMain().
 * m_mutex guards the list and the token counter but is not held while a handler runs, so handlers
 * may post, add or remove observers.
 */
#include "Platform/Foundation/ZRNotificationCenter.h"

#include "Platform/Foundation/MainQueue.h"

#include <algorithm>
#include <memory>

ZRNotificationCenter& ZRNotificationCenter::defaultCenter()
{
    static ZRNotificationCenter* center = new ZRNotificationCenter; // never destroyed
    return *center;
}

ZRNotificationCenter::Token ZRNotificationCenter::addObserver(const QString& name, const void* object, Handler handler)
{
    std::lock_guard lock(m_mutex);
    const Token token = m_nextToken++;
    // Shared ownership keeps a handler alive through its own call, even if it removes itself.
    m_entries.push_back({token, name, object, std::make_shared<Handler>(std::move(handler))});
    return token;
}

void ZRNotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [token](const Entry& e) { return e.token == token; });
}

void ZRNotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    ZRNotification notification{name, object, userInfo};
    if (isMainThread())
        deliver(notification);
    else
        dispatchMain([this, notification] { deliver(notification); });
}

void ZRNotificationCenter::deliver(const ZRNotification& notification)
{
    // Copy the matching handlers first: a handler may add or remove observers.
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const Entry& e : m_entries)
            if (e.name == notification.name && (!e.object || e.object == notification.object))
                matching.emplace_back(e.token, e.handler);
    }
    for (auto& [token, handler] : matching) {
        // Looked up again before each call: if the first handler removes the second, the second is
        // skipped although it is in the copied list.
        bool stillRegistered;
        {
            std::lock_guard lock(m_mutex);
            stillRegistered = std::any_of(m_entries.begin(), m_entries.end(),
                                          [t = token](const Entry& e) { return e.token == t; });
        }
        if (stillRegistered)
            (*handler)(notification);
    }
}
