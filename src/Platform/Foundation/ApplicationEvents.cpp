#include "Platform/Foundation/ApplicationEvents.h"

#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"

#include <QGuiApplication>

void ApplicationEvents::start()
{
    static bool started = false;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (started || !app)
        return;
    started = true;
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState state) {
        auto& center = ZRNotificationCenter::defaultCenter();
        if (state == Qt::ApplicationActive)
            center.post(ZRApplicationDidBecomeActiveNotification);
        else if (state == Qt::ApplicationInactive)
            center.post(ZRApplicationDidResignActiveNotification);
    });
}
