/*
 * Turns window-list descriptions into ZRScreenWindow records. windowsList feeds each entry through
 * windowListApplierFunction, which filters by sharing state and has screenWindow build the record.
 * Order is kept as the reader delivers it.
 */
#include "ZRScreenWindow.h"

#include "Platform/X11/XWindowListReader.h"

std::shared_ptr<ZRScreenWindow> ZRScreenWindow::screenWindow(const QVariantMap& description)
{
    auto window = std::make_shared<ZRScreenWindow>();
    // Read as a 32-bit number: the full unsigned range, never negative.
    window->setWindowId(description.value(XWindowListKey::number).toUInt());
    auto string = [&](const QString& key) -> std::optional<QString> {
        const QVariant v = description.value(key);
        // The type is checked first because toString would also turn a number into text; an empty
        // string stays distinct from a missing one.
        return v.typeId() == QMetaType::QString ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    window->setName(string(XWindowListKey::name));
    window->setOwnerName(string(XWindowListKey::ownerName));
    window->setLayer(description.value(XWindowListKey::layer));
    QRectF frame;
    if (!XWindowListReader::rectFromBoundsEntry(description.value(XWindowListKey::bounds), &frame))
        frame = QRectF();
    window->setFrame(frame);
    return window;
}

void windowListApplierFunction(const QVariantMap& description, QList<std::shared_ptr<ZRScreenWindow>>* context)
{
    if (!context)
        return;
    // A missing entry also reads as 0, so such a window is left out.
    if (description.value(XWindowListKey::sharingState).toLongLong() == 0)
        return;
    context->append(ZRScreenWindow::screenWindow(description));
}

QList<std::shared_ptr<ZRScreenWindow>> ZRScreenWindow::windowsList(quint32 option)
{
    QList<std::shared_ptr<ZRScreenWindow>> windows;
    const QList<QVariantMap> descriptions = XWindowListReader::windowList(option);
    for (const QVariantMap& description : descriptions)
        windowListApplierFunction(description, &windows);
    return windows;
}
