#pragma once
// Draws one cell of the library grid: the thumbnail centred in its image frame, the title
// and subtitle below in white, centred and cut at the tail, and, when selected, a 2-point
// light-blue border with 2-point corners around the image frame grown by 3 points.
// Main thread only.
#include <QStyledItemDelegate>

class ZRImageBrowserCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QSize cellSize() { return {150, 170}; }
    // Where the picture goes inside a cell's rectangle.
    static QRect imageFrame(const QRect& cell);
    static QRect selectionFrame(const QRect& cell) { return imageFrame(cell).adjusted(-3, -3, 3, 3); }
    static QColor selectionColor() { return QColor::fromRgbF(0.235f, 0.82f, 0.933f, 1.0f); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
