#include "XWindowShape.h"

#include "Platform/X11/XConnection.h"
#include "Platform/X11/XWidgetState.h"

#include <QWidget>

#include "Platform/X11/XlibSafe.h"
#include <X11/extensions/shape.h>

namespace {
void change(QWidget* widget, std::optional<QRegion> XWidgetState::*member, std::optional<QRegion> value)
{
    if (!widget)
        return;
    XWidgetState* state = XWidgetState::of(widget);
    state->*member = std::move(value);
    if (state->widget()->testAttribute(Qt::WA_WState_Created))
        state->applyShapes();
}
} // namespace

void XWindowShape::setInputRegion(QWidget* widget, const QRegion& region)
{
    change(widget, &XWidgetState::inputRegion, region);
}

void XWindowShape::resetInputRegion(QWidget* widget)
{
    change(widget, &XWidgetState::inputRegion, std::nullopt);
}

void XWindowShape::setBoundingRegion(QWidget* widget, const QRegion& region, bool detailed)
{
    if (widget)
        XWidgetState::of(widget)->boundingRegionDetailed = detailed;
    change(widget, &XWidgetState::boundingRegion, region);
}

void XWindowShape::changeBoundingRegion(QWidget* widget, const QRegion& removed, const QRegion& added,
                                        const QRegion& result, bool callerPutsAdded)
{
    if (widget && (!removed.isEmpty() || !added.isEmpty()))
        XWidgetState::of(widget)->changeBoundingRegion(removed, added, result, callerPutsAdded);
}

void XWindowShape::resetBoundingRegion(QWidget* widget)
{
    change(widget, &XWidgetState::boundingRegion, std::nullopt);
}

bool XWindowShape::isAvailable()
{
    Display* d = XConnection::display();
    int eventBase = 0, errorBase = 0;
    return d && XShapeQueryExtension(d, &eventBase, &errorBase);
}
