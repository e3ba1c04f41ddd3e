/*
 * Paints a grid cell from the model's decoration, display and subtitle data. Everything is placed
 * from the image frame, which is derived from the cell's rectangle alone, so picture, border and
 * text keep their places whatever the picture's size.
 */
#include "Common/MediaController/ZRImageBrowserCell.h"

#include "Common/MediaController/ZRMediaItemModel.h"

#include <QPainter>
#include <QPainterPath>

QRect ZRImageBrowserCell::imageFrame(const QRect& cell)
{
    // In a cell 150 wide at the origin the frame starts at x = (150 - 120) / 2 = 15, y = 8.
    return {cell.x() + (cell.width() - 120) / 2, cell.y() + 8, 120, 120};
}

QSize ZRImageBrowserCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return cellSize();
}

void ZRImageBrowserCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view's painter is shared with other cells, so pen, font and hints are put back at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect frame = imageFrame(option.rect);
    const QImage image = index.data(Qt::DecorationRole).value<QImage>();
    if (!image.isNull()) {
        // Fits the frame but never enlarges: 400 x 200 becomes 120 x 60, while 60 x 30 is scaled
        // to 120 x 60 and then cut back to 60 x 30.
        const QSize size = image.size().scaled(frame.size(), Qt::KeepAspectRatio).boundedTo(image.size());
        const QRect target(frame.x() + (frame.width() - size.width()) / 2, frame.y() + (frame.height() - size.height()) / 2,
                           size.width(), size.height());
        painter->drawImage(target, image);
    }
    if (option.state & QStyle::State_Selected) {
        QPainterPath border;
        // The pen is 2 wide and centred on the path; the inset of 1 keeps the stroke inside the
        // selection frame.
        border.addRoundedRect(QRectF(selectionFrame(option.rect)).adjusted(1, 1, -1, -1), 2, 2);
        painter->setPen(QPen(selectionColor(), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(border);
    }
    painter->setPen(Qt::white);
    QFont titleFont = option.font;
    painter->setFont(titleFont);
    const QFontMetrics metrics(titleFont);
    const int textWidth = option.rect.width() - 8;
    // QRect::bottom() is the last row inside: for a cell at y = 0 it is 8 + 120 - 1 = 127, so the
    // title starts at 133.
    const QRect titleRect(option.rect.x() + 4, frame.bottom() + 6, textWidth, metrics.height());
    painter->drawText(titleRect, Qt::AlignHCenter | Qt::AlignTop,
                      metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    const QString subtitle = index.data(ZRMediaItemModel::SubtitleRole).toString();
    if (!subtitle.isEmpty()) {
        QFont small = titleFont;
        small.setPointSizeF(titleFont.pointSizeF() * 0.85);
        painter->setFont(small);
        painter->setPen(QColor(255, 255, 255, 200));
        const QFontMetrics smallMetrics(small);
        const QRect subtitleRect(titleRect.x(), titleRect.bottom() + 1, textWidth, smallMetrics.height());
        painter->drawText(subtitleRect, Qt::AlignHCenter | Qt::AlignTop,
                          smallMetrics.elidedText(subtitle, Qt::ElideRight, textWidth));
    }
    painter->restore();
}
