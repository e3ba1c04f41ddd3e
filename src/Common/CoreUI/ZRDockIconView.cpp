/*
 * Composes a square tile from an icon and an optional text badge, and uses it in two ways. Each
 * setter stores its value, repaints the widget and renders the tile again as the application's
 * window icon. Both the widget and the icon go through drawTile, which works in fixed tile
 * coordinates, so they show the same picture.
 */
#include "Common/CoreUI/ZRDockIconView.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

const QRectF ZRDockIconView::kLabelBackgroundBounds(0, 0, 128, 32);
const QRectF ZRDockIconView::kLabelFontBounds(0, 2, 128, 28);

namespace {
const QColor kLabelBackgroundColor = QColor::fromRgbF(1.0f, 0.0f, 0.0f, 1.0f);
const QColor kLabelFontColor = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 1.0f);

// A y-up rectangle of the tile in the painter's y-down space.
QRectF flipped(const QRectF& rect, double tileHeight)
{
    // With a tile height of 128, the badge background at y 0, height 32, moves to y 96, and the
    // text box at y 2, height 28, moves to y 98.
    return QRectF(rect.x(), tileHeight - rect.y() - rect.height(), rect.width(), rect.height());
}
} // namespace

ZRDockIconView::ZRDockIconView(const QRectF& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame.toRect());
}

void ZRDockIconView::setIcon(const QImage& icon)
{
    m_icon = icon;
    update();
    displayTile();
}

void ZRDockIconView::setLabel(const QString& label)
{
    m_label = label;
    update();
    displayTile();
}

void ZRDockIconView::drawTile(QPainter& painter) const
{
    const double side = kTileSide;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // 1. The whole icon scaled into the tile.
    if (!m_icon.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(1.0);
        // The source is the full image in its own pixels, so an icon that isn't square is
        // stretched to fit.
        painter.drawImage(QRectF(0, 0, side, side), m_icon, QRectF(QPointF(0, 0), m_icon.size()));
    }
    // 2. The badge: a fixed 128 x 32 pill along the bottom, whatever the tile's size.
    if (!m_label.isEmpty()) {
        QPainterPath pill;
        // A radius of 16 is half the badge's height, which makes both ends semicircles.
        pill.addRoundedRect(flipped(kLabelBackgroundBounds, side), 16, 16);
        painter.fillPath(pill, kLabelBackgroundColor);
        QFont font(QStringLiteral("Lucida Grande"));
        font.setPixelSize(22);
        painter.setFont(font);
        painter.setPen(kLabelFontColor);
        painter.drawText(flipped(kLabelFontBounds, side), Qt::AlignHCenter | Qt::AlignVCenter, m_label);
    }
}

QImage ZRDockIconView::tileImage() const
{
    QImage tile(kTileSide, kTileSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without this, garbage would show wherever the icon
    // and badge don't cover.
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    drawTile(painter);
    return tile;
}

void ZRDockIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Maps the tile's 128 units onto the widget: at 64 wide, x is scaled by 0.5. Width and height
    // scale separately.
    painter.scale(width() / double(kTileSide), height() / double(kTileSide));
    drawTile(painter);
}

void ZRDockIconView::displayTile()
{
    // Counted before the check below, so it rises even when no icon is set.
    ++m_displayCount;
    // QPixmap needs a GUI application, so under a plain QCoreApplication, or none, the tile is not
    // rendered here.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(tileImage())));
}
