#pragma once
// One on-screen window as the window list described it when it was read: number, title,
// owner, layer and bounds; it does not follow the window afterwards. Value class, shared
// by its owners (std::shared_ptr). Built and listed on the main thread.
//
// frame: window-list space (points, origin at the top-left corner of the main display,
// y down). name and ownerName are null (nullopt) when the description has none; layer is
// kept as delivered, never interpreted here.
#include <QList>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

class ZRScreenWindow {
public:
    // A new record from one window description (XWindowListReader's keys): a missing
    // number gives 0, missing strings null, missing or unusable bounds the zero rectangle.
    static std::shared_ptr<ZRScreenWindow> screenWindow(const QVariantMap& description);
    // Every window matching `option` (window-list option bits, passed on untouched), front
    // to back, leaving out windows whose sharing state is 0. Never null; may be empty.
    static QList<std::shared_ptr<ZRScreenWindow>> windowsList(quint32 option);

    quint32 windowId() const { return m_windowId; }
    void setWindowId(quint32 windowId) { m_windowId = windowId; }
    const std::optional<QString>& name() const { return m_name; }
    void setName(const std::optional<QString>& name) { m_name = name; }
    const std::optional<QString>& ownerName() const { return m_ownerName; }
    void setOwnerName(const std::optional<QString>& ownerName) { m_ownerName = ownerName; }
    // A boxed number; an invalid QVariant when the description had none.
    const QVariant& layer() const { return m_layer; }
    void setLayer(const QVariant& layer) { m_layer = layer; }
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }

private:
    quint32 m_windowId = 0;
    std::optional<QString> m_name;
    std::optional<QString> m_ownerName;
    QVariant m_layer;
    QRectF m_frame;
};

// The per-entry step of windowsList: appends screenWindow(description) to *context unless
// the description's sharing state reads as 0.
void windowListApplierFunction(const QVariantMap& description, QList<std::shared_ptr<ZRScreenWindow>>* context);
