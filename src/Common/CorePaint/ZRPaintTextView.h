#pragma once
// The text tool's editable box: a transparent multi-line text view with a dashed orange frame
// that widens itself as the text grows (width max(text width + 14, 80) points) and grows
// downwards when lines are added. Main thread only; a child widget of the canvas, owned by it.
// frame() is in the canvas's view space (bottom-left origin, y up).
#include <QColor>
#include <QRectF>
#include <QTextEdit>

class CorePaintView;

class ZRPaintTextView : public QTextEdit {
    Q_OBJECT
public:
    ZRPaintTextView(CorePaintView* canvas, const QRectF& frame, const QColor& textColor);
    ~ZRPaintTextView() override;

    QRectF frame() const;
    void setFrame(const QRectF& frame);
    // The dashed frame is the box's background while editing; a committed rendering leaves it out.
    bool drawsFrame() const;
    void setDrawsFrame(bool draws);
    // Width of the widest paragraph, unwrapped, in points.
    double textWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void didChangeText();
    void placeInCanvas();

    CorePaintView* m_canvas;
    QRectF m_frame;
    bool m_drawsFrame = true;
};
