#include "XWindowTraits.h"

#include "Platform/X11/XWidgetState.h"

#include <QWidget>
#include <functional>

namespace {
void update(QWidget* widget, const std::function<void(XWidgetState*)>& change)
{
    if (!widget)
        return;
    XWidgetState* state = XWidgetState::of(widget);
    change(state);
    if (state->widget()->isVisible())
        state->sendStateChange();
}
} // namespace

void XWindowTraits::makeNonActivating(QWidget* widget)
{
    if (!widget)
        return;
    QWidget* window = widget->window();
    window->setWindowFlags(window->windowFlags() | Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->setAttribute(Qt::WA_X11DoNotAcceptFocus, true);
    update(window, [](XWidgetState* s) { s->nonActivating = true; });
}

void XWindowTraits::setSticky(QWidget* widget, bool sticky)
{
    update(widget, [sticky](XWidgetState* s) { s->sticky = sticky; });
}

bool XWindowTraits::isSticky(const QWidget* widget)
{
    const XWidgetState* s = XWidgetState::find(widget);
    return s && s->sticky;
}

void XWindowTraits::setNoShadow(QWidget* widget, bool noShadow)
{
    update(widget, [noShadow](XWidgetState* s) { s->noShadow = noShadow; });
}

void XWindowTraits::setPanelLayer(QWidget* widget, bool panelLayer)
{
    update(widget, [panelLayer](XWidgetState* s) { s->panelLayer = panelLayer; });
}

void XWindowTraits::setNotShareable(QWidget* widget, bool notShareable)
{
    update(widget, [notShareable](XWidgetState* s) { s->notShareable = notShareable; });
}

bool XWindowTraits::isNotShareable(const QWidget* widget)
{
    const XWidgetState* s = XWidgetState::find(widget);
    return s && s->notShareable;
}
