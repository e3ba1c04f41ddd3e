#include "Common/CorePaint/ZRPaintTextView.h"

#include "Common/CorePaint/CorePaintView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>
#include <cmath>

ZRPaintTextView::ZRPaintTextView(CorePaintView* canvas, const QRectF& frame, const QColor& textColor)
    : QTextEdit(canvas)
    , m_canvas(canvas)
    , m_frame(frame)
{
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::NoWrap);
    setAcceptRichText(false);
    setFont(QApplication::font());

    // No background: only the frame and the text are drawn.
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, textColor);
    setPalette(pal);
    setTextColor(textColor);

    // Text container inset: 2 points horizontally, 4 vertically.
    document()->setDocumentMargin(0);
    QTextFrameFormat rootFormat = document()->rootFrame()->frameFormat();
    rootFormat.setLeftMargin(2.0);
    rootFormat.setRightMargin(2.0);
    rootFormat.setTopMargin(4.0);
    rootFormat.setBottomMargin(4.0);
    document()->rootFrame()->setFrameFormat(rootFormat);

    connect(this, &QTextEdit::textChanged, this, &ZRPaintTextView::didChangeText);
    placeInCanvas();
}

ZRPaintTextView::~ZRPaintTextView() = default;

QRectF ZRPaintTextView::frame() const
{
    return m_frame;
}

void ZRPaintTextView::setFrame(const QRectF& frame)
{
    m_frame = frame;
    placeInCanvas();
}

void ZRPaintTextView::placeInCanvas()
{
    const QRectF widgetRect = m_canvas ? m_canvas->widgetRectFromViewRect(m_frame) : m_frame;
    // The pressed pixel (the frame's origin lies at its centre) becomes the box's bottom-left pixel.
    setGeometry(QRect(int(std::floor(widgetRect.x())), int(std::ceil(widgetRect.y())),
                      int(std::lround(widgetRect.width())), int(std::lround(widgetRect.height()))));
    horizontalScrollBar()->setValue(0);
}

bool ZRPaintTextView::drawsFrame() const
{
    return m_drawsFrame;
}

void ZRPaintTextView::setDrawsFrame(bool draws)
{
    m_drawsFrame = draws;
    viewport()->update();
}

double ZRPaintTextView::textWidth() const
{
    const QFontMetricsF metrics(font());
    double width = 0.0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        width = std::max(width, metrics.horizontalAdvance(block.text()));
    return width;
}

void ZRPaintTextView::didChangeText()
{
    QRectF frame = m_frame;
    frame.setWidth(std::max(textWidth() + 14.0, 80.0));
    // New lines make the box taller, downwards: its top edge stays where it is.
    const double needed = document()->documentLayout()->documentSize().height();
    if (needed > frame.height()) {
        const double top = frame.y() + frame.height();
        frame.setHeight(needed);
        frame.moveTop(top - needed);
    }
    setFrame(frame);
}

void ZRPaintTextView::paintEvent(QPaintEvent* event)
{
    if (m_drawsFrame) {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(255, 128, 0), 4.0);
        // Qt's dash lengths are in pen widths: 6 on, 6 off, phase 10 points.
        pen.setDashPattern({ 6.0 / 4.0, 6.0 / 4.0 });
        pen.setDashOffset(10.0 / 4.0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.addRoundedRect(QRectF(viewport()->rect()), 2.0, 2.0);
        painter.drawPath(path);
    }
    QTextEdit::paintEvent(event);
}
