#pragma once
// The text tool: a click opens an editable text box (ZRPaintTextView) at the press point; the
// box is finished, rendered into the canvas's committed image and removed at the next press
// with this tool, when the tool is unloaded and when the canvas applies it. An empty box goes
// away without a trace. Main thread only. The open box is a child widget of the canvas and
// owned by it; the tool keeps a guarded reference.
#include "Common/CorePaint/CorePaintTool.h"

#include <QPointer>
#include <QString>

class ZRPaintTextView;

class CorePaintTextTool : public CorePaintTool {
    Q_OBJECT
public:
    CorePaintTextTool();
    explicit CorePaintTextTool(CorePaintView* paintView);
    ~CorePaintTextTool() override;

    // The open box's text, or a null string when no box is open.
    QString text() const;
    ZRPaintTextView* textbox() const;

    // Finishes the open box, then stores to into from.
    void drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to) override;
    // Opens a new box at the press point; does not move from.
    void drawFinalToolShapeFrom(QPointF& from, QPointF to) override;
    // Renders a non-empty box into the committed image (no undo step of its own) and removes it.
    void toolFinished();
    void paintToolWillUnload(CorePaintView* paintView) override;
    void paintToolDidLoad(CorePaintView* paintView) override;
    QCursor drawingCursor() const override; // the I-beam

private:
    QPointer<ZRPaintTextView> m_textbox;
};
