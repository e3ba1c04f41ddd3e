#pragma once
// The capture-region frame window: a transparent, borderless, non-activating panel at
// level 102 on every desktop whose only content is one ZRCaptureRegionView. It takes the
// pointer only on what its view paints (none at all in modes 0, 3 and 4) and, without a
// compositor, is shaped to those parts so the rest is no window at all.
// Main thread. Frames in screen space (bottom-left origin, y up), points.
#include <QRectF>
#include <QString>
#include <QWidget>

class ZRCaptureRegionView;

// Posted with the frame window as object: at the first movement of a press, after each
// change of the window's origin or size made by a press, and at the end of every press.
inline const QString ZRWindowWillMoveNotification = QStringLiteral("NSWindowWillMoveNotification");
inline const QString ZRWindowDidMoveNotification = QStringLiteral("NSWindowDidMoveNotification");
inline const QString ZRWindowDidResizeNotification = QStringLiteral("NSWindowDidResizeNotification");
inline const QString ZRWindowFinishMovingNotification = QStringLiteral("NSWindowFinishMovingNotification");

class ZRCaptureRegionWindow : public QWidget {
    Q_OBJECT

public:
    explicit ZRCaptureRegionWindow(const QRectF& contentRect);
    ~ZRCaptureRegionWindow() override;

    ZRCaptureRegionView* contentView() const { return m_view; }
    qint64 displayMode() const;
    void setDisplayMode(qint64 mode);

    QRectF frame() const { return m_frame; }
    // The controller's own placement: no move or resize notifications (it keeps the region
    // in step itself).
    void setFrame(const QRectF& frame);
    // A frame the user's press asks for: applied at once, then the did-move and did-resize
    // notifications for what changed.
    void setFrameFromUser(const QRectF& frame);

    // Recomputes the shapes (after a mode change, a resize or a compositor change).
    void updateShapes();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyFrame();

    ZRCaptureRegionView* m_view = nullptr; // owned (child)
    QRectF m_frame;
};
