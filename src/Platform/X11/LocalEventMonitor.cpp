#include "LocalEventMonitor.h"

#include <QCoreApplication>
#include <QObject>
#include <QWidget>
#include <map>
#include <memory>

namespace {
struct Monitor {
    QList<QEvent::Type> types;
    std::shared_ptr<LocalEventMonitor::Handler> handler;
};

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

class Filter : public QObject {
public:
    std::map<LocalEventMonitor::Token, Monitor> monitors;
    LocalEventMonitor::Token next = 1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (monitors.empty())
            return false;
        // One event passes the window, then the widget the window hands it to: monitors see
        // it once. Moves at the window, which also gets those no widget tracks; presses,
        // releases and keys at the widget, so that swallowing one leaves the window's own
        // record of the pointer buttons intact.
        if (isInputEvent(event->type()) && watched->isWindowType() != (event->type() == QEvent::MouseMove))
            return false;
        const auto copy = monitors;
        for (const auto& [token, m] : copy) {
            if (m.types.contains(event->type()) && (*m.handler)(watched, event))
                return true;
        }
        return false;
    }
};

Filter* filter()
{
    static Filter* f = nullptr;
    if (!f && QCoreApplication::instance()) {
        f = new Filter;
        QCoreApplication::instance()->installEventFilter(f);
    }
    return f;
}
} // namespace

LocalEventMonitor::Token LocalEventMonitor::add(const QList<QEvent::Type>& types, Handler handler)
{
    Filter* f = filter();
    if (!f || !handler)
        return 0;
    const Token token = f->next++;
    f->monitors.emplace(token, Monitor{types, std::make_shared<Handler>(std::move(handler))});
    return token;
}

void LocalEventMonitor::remove(Token token)
{
    if (Filter* f = filter())
        f->monitors.erase(token);
}
