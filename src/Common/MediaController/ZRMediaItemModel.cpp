/*
 * Feeds the grid from a list of shared items and fills in their pictures lazily. setItems swaps
 * the whole list and takes over pictures the cache already has; for the others, the first request
 * for a cell's decoration in data() asks the cache and returns the loading tile. When the cache
 * signals that a picture is ready, thumbnailArrived stores it on the item and announces the
 * change, so the view asks data() again and gets the picture.
 */
#include "Common/MediaController/ZRMediaItemModel.h"

#include "Common/MediaController/ZRThumbnailCache.h"

#include <QPainter>

ZRMediaItemModel::ZRMediaItemModel(ZRThumbnailCache* thumbnails, QObject* parent)
    : QAbstractListModel(parent)
    , m_thumbnails(thumbnails)
{
    connect(m_thumbnails, &ZRThumbnailCache::thumbnailReady, this, &ZRMediaItemModel::thumbnailArrived);
}

int ZRMediaItemModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is an item, and items have no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QImage ZRMediaItemModel::loadingTile()
{
    // Painted once, on the first call, and returned as a shared QImage after that.
    static const QImage tile = [] {
        QImage image(ZRThumbnailCache::thumbnailSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 28));
        p.drawRoundedRect(QRectF(image.rect()).adjusted(8, 14, -8, -14), 6, 6);
        return image;
    }();
    return tile;
}

QVariant ZRMediaItemModel::data(const QModelIndex& index, int role) const
{
    const auto item = itemAt(index.row());
    if (!item || index.parent().isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return item->imageTitle();
    case Qt::ToolTipRole:
        return item->itemPath();
    case SubtitleRole:
        return item->imageSubtitle();
    case ItemIdRole:
        return item->itemId();
    case PathRole:
        return item->itemPath();
    case Qt::DecorationRole:
        if (!item->imageRepresentation().isNull())
            return item->imageRepresentation();
        if (!item->thumbnailRequested()) {
            // Raised before the request and not lowered here, so repaints while the picture is
            // being made do not ask again.
            item->setThumbnailRequested(true);
            m_thumbnails->request(item->nativePath(), item->itemType());
        }
        return loadingTile();
    default:
        return {};
    }
}

Qt::ItemFlags ZRMediaItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

void ZRMediaItemModel::setItems(QList<std::shared_ptr<ZRMediaItem>> items)
{
    beginResetModel();
    m_items = std::move(items);
    // Pictures made before keep being shown: no flash of empty tiles on a reload.
    for (const auto& item : m_items) {
        const QImage known = m_thumbnails->cached(item->nativePath(), item->itemType());
        if (!known.isNull())
            item->setImageRepresentation(known);
    }
    endResetModel();
}

std::shared_ptr<ZRMediaItem> ZRMediaItemModel::itemAt(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items[row] : nullptr;
}

void ZRMediaItemModel::removeItems(const QList<std::shared_ptr<ZRMediaItem>>& items)
{
    for (const auto& item : items) {
        // Looked up afresh for each item, as a removal shifts the rows behind it; items no longer
        // in the list are skipped.
        const qsizetype row = m_items.indexOf(item);
        if (row < 0)
            continue;
        beginRemoveRows({}, int(row), int(row));
        m_items.removeAt(row);
        endRemoveRows();
    }
}

void ZRMediaItemModel::thumbnailArrived(const QByteArray& nativePath, const QImage& image)
{
    for (int row = 0; row < m_items.size(); ++row) {
        // No stop at the first match: several rows may hold the same path.
        if (m_items[row]->nativePath() != nativePath)
            continue;
        m_items[row]->setImageRepresentation(image);
        const QModelIndex i = index(row);
        emit dataChanged(i, i, {Qt::DecorationRole});
    }
}
