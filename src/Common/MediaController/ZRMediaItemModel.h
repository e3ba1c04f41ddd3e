#pragma once
// The library's list of items, in the order given (newest first), for the grid. A cell's
// picture is asked of the thumbnail cache the first time the grid paints it and shown when
// it arrives; until then a plain tile stands in. Main thread only; owns the items.
#include "Common/MediaController/ZRMediaItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <memory>

class ZRThumbnailCache;

class ZRMediaItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 1, ItemIdRole, PathRole };

    explicit ZRMediaItemModel(ZRThumbnailCache* thumbnails, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setItems(QList<std::shared_ptr<ZRMediaItem>> items);
    QList<std::shared_ptr<ZRMediaItem>> items() const { return m_items; }
    std::shared_ptr<ZRMediaItem> itemAt(int row) const;
    // Removes the rows of these items (by identity).
    void removeItems(const QList<std::shared_ptr<ZRMediaItem>>& items);

    // The tile shown while a thumbnail is being made.
    static QImage loadingTile();

private:
    void thumbnailArrived(const QByteArray& nativePath, const QImage& image);

    ZRThumbnailCache* m_thumbnails;
    QList<std::shared_ptr<ZRMediaItem>> m_items;
};
