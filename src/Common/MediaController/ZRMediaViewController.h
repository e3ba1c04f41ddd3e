#pragma once
// The library view: the grid of every media row newest first, the count, and the share,
// preview, delete and reveal buttons; reloads when a file is entered in the database.
// Embedded in the panel's popover or in the library window (whoever adds view() owns it).
// Main thread only. The database and thumbnail cache are shared and not owned.
#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/MediaController/ZRMediaBrowserView.h"
#include "Common/MediaController/ZRMediaItem.h"
#include "Platform/Foundation/ZRNotificationCenter.h"

#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <memory>

class ZRBackgroundView;
class ZRMediaItemModel;
class ZRMediaPreviewWindow;
class ZRThumbnailCache;

class ZRMediaViewController : public QObject, public ZRMediaBrowserViewDelegate {
    Q_OBJECT
public:
    explicit ZRMediaViewController(QObject* parent = nullptr, ZRThumbnailCache* thumbnails = nullptr);
    ~ZRMediaViewController() override;

    // The view, built on first use.
    QWidget* view();
    void reloadData();

    // Actions.
    void share(QWidget* sender);
    void viewItem(QObject* sender);
    void remove(QObject* sender);
    void reveal(QObject* sender);
    void copySelection();
    // Space: the preview of the first selected item, or closes it.
    void togglePreview();

    QList<std::shared_ptr<ZRMediaItem>> items() const;
    QList<std::shared_ptr<ZRMediaItem>> selectedItems() const;
    ZRMediaPreviewWindow* previewWindow() const { return m_preview.get(); }
    QMenu* shareMenu() const { return m_shareMenu; }

    // Outlets.
    QPointer<ZRMediaBrowserView> browserView;
    QPointer<ZRHighlightButton> shareButn, viewButn, removeButn, revealButn;
    QPointer<QLabel> countField;
    ZRMediaItemModel* mediaArrayController = nullptr;

    // Grid delegate.
    void imageBrowserKeyDown(QKeyEvent* event) override;
    void imageBrowserCellWasDoubleClicked(int index) override;
    QMimeData* imageBrowserWriteSelectedItems() override;

signals:
    // The list or the selection changed (count and buttons follow).
    void contentChanged();

private:
    void buildView();
    void selectionDidChange();
    void countDidChange();
    // Share and preview take exactly one item, remove and reveal at least one.
    void enableButtonsForSelection();

    ZRThumbnailCache* m_thumbnails;
    QPointer<ZRBackgroundView> m_view;
    QPointer<QMenu> m_shareMenu;
    std::unique_ptr<ZRMediaPreviewWindow> m_preview;
    std::vector<ZRNotificationCenter::Token> observerArray;
};
