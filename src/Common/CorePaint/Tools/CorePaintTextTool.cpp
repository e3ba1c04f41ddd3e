#include "Common/CorePaint/Tools/CorePaintTextTool.h"

#include "Common/CorePaint/CorePaintView.h"
#include "Common/CorePaint/ZRPaintTextView.h"

#include <QImage>
#include <QPainter>
#include <QTextCursor>

CorePaintTextTool::CorePaintTextTool()
    : CorePaintTextTool(nullptr)
{
}

CorePaintTextTool::CorePaintTextTool(CorePaintView* paintView)
    : CorePaintTool(paintView)
{
}

CorePaintTextTool::~CorePaintTextTool() = default;

QString CorePaintTextTool::text() const
{
    return m_textbox ? m_textbox->toPlainText() : QString();
}

ZRPaintTextView* CorePaintTextTool::textbox() const
{
    return m_textbox.data();
}

void CorePaintTextTool::drawTemporaryTrackingToolShapeFrom(QPointF& from, QPointF to)
{
    toolFinished();
    from = to;
}

void CorePaintTextTool::drawFinalToolShapeFrom(QPointF& from, QPointF to)
{
    (void)to;
    CorePaintView* canvas = ownerView();
    if (!canvas)
        return;
    // 1.
    const QPointF p = initialPos();
    const QRectF frame = rectFrom(p, QPointF(p.x() + 80.0, p.y() + 16.0));
    // 2.
    setNeedsDisplayInRect(rectWithLineSize(lineSize(), p, from));
    // 3.
    toolFinished();
    auto* box = new ZRPaintTextView(canvas, frame, color());
    m_textbox = box;
    box->show();
    box->setFocus(Qt::OtherFocusReason);
}

void CorePaintTextTool::toolFinished()
{
    ZRPaintTextView* box = m_textbox.data();
    if (!box)
        return;
    m_textbox = nullptr;
    CorePaintView* canvas = ownerView();

    // 1. No insertion point or selection highlight may end up in the image.
    box->setReadOnly(true);
    box->setTextInteractionFlags(Qt::NoTextInteraction);
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(0);
    box->setTextCursor(cursor);

    // 2. The box's own drawing, without its editing frame, goes into the committed image.
    if (canvas && !box->document()->isEmpty()) {
        box->setDrawsFrame(false);
        const qreal dpr = canvas->devicePixelRatioF();
        QImage rendering(box->size() * dpr, QImage::Format_ARGB32_Premultiplied);
        if (!rendering.isNull()) {
            rendering.setDevicePixelRatio(dpr);
            rendering.fill(Qt::transparent);
            box->render(&rendering, QPoint(), QRegion(), QWidget::DrawChildren);
            const QPoint origin = box->pos();
            canvas->drawIntoImageInWidgetSpace([&](QPainter& painter) { painter.drawImage(origin, rendering); });
        }
        canvas->setNeedsDisplayInRect(box->frame());
    }

    // 3.
    box->hide();
    box->setParent(nullptr);
    box->deleteLater();
    if (canvas && canvas->focusPolicy() != Qt::NoFocus)
        canvas->setFocus(Qt::OtherFocusReason);
}

void CorePaintTextTool::paintToolWillUnload(CorePaintView* paintView)
{
    (void)paintView;
    toolFinished();
}

void CorePaintTextTool::paintToolDidLoad(CorePaintView* paintView)
{
    (void)paintView;
}

QCursor CorePaintTextTool::drawingCursor() const
{
    return QCursor(Qt::IBeamCursor);
}
