#pragma once
// The base of every annotation tool: the canvas it draws for, its colour and line size,
// the six gesture callbacks the canvas drives, and the geometry helpers and visual defaults
// the concrete tools share. The base draws nothing. Main thread only.
//
// Geometry is in the canvas's view space: points, origin bottom-left, y up.
// During a drawing callback painter() is the canvas's drawing target (the overlay or the
// committed image, see CorePaintView), already set up to paint in view space, and saved and
// restored around the callback; outside the canvas's callbacks it is null.
// Everything a tool draws on the overlay during a gesture must lie inside the areas it asks
// the canvas to redraw during that gesture: the canvas wipes only those areas between steps.
// The tool does not own its canvas; the tool cache owns the tools.
#include <QColor>
#include <QCursor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

#include <memory>

class CorePaintView;
class QPainter;

class CorePaintTool : public QObject {
    Q_OBJECT
public:
    // The drop shadow the stroking tools make current before they stroke.
    struct Shadow {
        QColor color;      // white level 0.7, alpha 1.0
        double blurRadius; // 2.0
        QPointF offset;    // (1.0, 0.0): one point to the right
    };

    // Same as CorePaintTool(nullptr).
    CorePaintTool();
    // Defaults: lineSize {4.0, 1.0}, colour red stored through setColor(). C++ does not
    // dispatch virtual calls from a base constructor, so a subclass that transforms colours
    // calls setColor(color()) in its own constructor.
    explicit CorePaintTool(CorePaintView* paintView);
    ~CorePaintTool() override;

    // A new plain CorePaintTool (always the base class) for the canvas.
    static std::unique_ptr<CorePaintTool> paintToolWithPaintView(CorePaintView* paintView);

    // --- gesture callbacks, in the order the canvas calls them within a gesture:
    //     trackingWillStart; (drawTemporaryTrackingToolShapeFrom -> overlay,
    //     drawTrackingToolShapeFrom -> committed image) at the press and every drag step;
    //     drawDisposableToolShapeFrom -> overlay, drawFinalToolShapeFrom -> committed image
    //     at the release; trackingDidEnd.
    // from refers to the canvas's lastPos; a tool that follows the pointer stores to into it.
    virtual void drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to); // base: nothing
    virtual void drawTrackingToolShapeFrom(QPointF& from, QPointF to);          // base: nothing
    // Base: drawTemporaryTrackingToolShapeFrom(from, to).
    virtual void drawFinalToolShapeFrom(QPointF& from, QPointF to);
    virtual void drawDisposableToolShapeFrom(QPointF& from, QPointF to); // base: nothing

    // Origin (min x, min y), size (|dx| + 1, |dy| + 1).
    static QRectF rectFrom(QPointF p1, QPointF p2);
    // rectFrom(p1, p2) grown by 10 x s on every side (10 s.width horizontally, 10 s.height vertically).
    static QRectF rectWithLineSize(QSizeF s, QPointF p1, QPointF p2);

    virtual void trackingWillStart(); // base: nothing
    virtual void trackingDidEnd();    // base: nothing
    virtual void paintToolWillUnload(CorePaintView* paintView); // base: nothing
    virtual void paintToolDidLoad(CorePaintView* paintView);    // base: nothing

    virtual QCursor drawingCursor() const;   // base: crosshair
    virtual QCursor selectionCursor() const; // base: drawingCursor()

    // trackingWillStart, then drawFinalToolShapeFrom and drawDisposableToolShapeFrom with a
    // local copy of p as from and q as to. Nothing in the system calls it.
    virtual void restoreSavedShapeFrom(QPointF p, QPointF& q);
    virtual bool isSaveableTool() const;    // base: yes
    virtual bool adjustCoordinates() const; // base: yes (the canvas adds 0.5 to x and y)
    // Asked at the release before the overlay is wiped: whether the preview on it is the final
    // figure from..to as it would be drawn. A tool that answers yes draws nothing in its final
    // callback (it still asks for the redraw there); the canvas puts the preview into the
    // committed image instead. Base: no.
    virtual bool commitPreviewAsFinal(QPointF from, QPointF to);

    // A new shadow description (see Shadow).
    static Shadow shadow();

    // --- accessors
    CorePaintView* ownerView() const;
    void setOwnerView(CorePaintView* paintView);
    QSizeF lineSize() const;
    virtual void setLineSize(QSizeF lineSize);
    QColor color() const;
    virtual void setColor(const QColor& color);

    // --- what the canvas offers its tools (forwarded for brevity)
    // The drawing target of the running callback, or null outside one.
    QPainter* painter() const;
    // The canvas's press point (after the half-point adjustment); (0, 0) without a canvas.
    QPointF initialPos() const;
    // Redraw requests in view space; no-ops without a canvas.
    void setNeedsDisplayInRect(const QRectF& rect) const;
    void setNeedsDisplayInRegion(const QRegion& region) const; // whole points
    void setNeedsDisplay() const;

private:
    QPointer<CorePaintView> m_ownerView;
    QColor m_color;
    QSizeF m_lineSize;
};
