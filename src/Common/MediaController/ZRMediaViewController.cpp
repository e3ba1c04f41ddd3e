/*
 * Builds the library view and connects it to the media table, the selection and the file actions.
 * The view is made on the first call of view(); from then on reloadData turns the table's rows
 * into items whenever the data-updated notification arrives or a caller asks, and puts the
 * selection back. Model and selection signals lead to countDidChange and selectionDidChange, which
 * set the buttons and emit contentChanged. Buttons, keys and drags act on selectedItems(), read
 * afresh at each action.
 */
#include "Common/MediaController/ZRMediaViewController.h"

#include "Common/CoreUI/ZRBackgroundView.h"
#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/MediaController/ZRMediaFileActions.h"
#include "Common/MediaController/ZRMediaItemModel.h"
#include "Common/MediaController/ZRMediaPreviewWindow.h"
#include "Common/MediaController/ZRThumbnailCache.h"
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationNames.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
QString text(const char* key)
{
    return HostResources::localizedString(QString::fromLatin1(key));
}

// Enables a button and shows it: a disabled one is drawn faint.
void setButtonEnabled(QWidget* button, bool enabled)
{
    button->setEnabled(enabled);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(effect);
    }
    effect->setOpacity(enabled ? 1.0 : 0.35);
}

// Sends the share button's action on the press, as a menu button does.
class PressFilter : public QObject {
public:
    PressFilter(QObject* parent, std::function<void()> onPress) : QObject(parent), m_onPress(std::move(onPress)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            m_onPress();
            // Consumed, so the button itself gets no press and emits no click.
            return true;
        }
        return false;
    }
private:
    std::function<void()> m_onPress;
};
} // namespace

ZRMediaViewController::ZRMediaViewController(QObject* parent, ZRThumbnailCache* thumbnails)
    : QObject(parent)
    , m_thumbnails(thumbnails ? thumbnails : ZRThumbnailCache::shared())
{
}

ZRMediaViewController::~ZRMediaViewController()
{
    // The callback captures this, so it must be unregistered before the object goes.
    for (auto token : observerArray)
        ZRNotificationCenter::defaultCenter().removeObserver(token);
    delete m_view.data();
}

QWidget* ZRMediaViewController::view()
{
    if (!m_view)
        buildView();
    return m_view;
}

void ZRMediaViewController::buildView()
{
    m_view = new ZRBackgroundView;
    m_view->setObjectName(QStringLiteral("mediaView"));
    m_view->setBackgroundColor(QColor::fromRgbF(0.04f, 0.576f, 0.384f, 1.0f));
    m_view->resize(560, 420);
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(8, 8, 8, 6);
    layout->setSpacing(4);

    mediaArrayController = new ZRMediaItemModel(m_thumbnails, this);
    browserView = new ZRMediaBrowserView(m_view);
    browserView->setModel(mediaArrayController);
    browserView->setBrowserDelegate(this);
    layout->addWidget(browserView, 1);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    countField = new QLabel(m_view);
    countField->setObjectName(QStringLiteral("countField"));
    countField->setStyleSheet(QStringLiteral("color: white;"));
    // Each entry points at the member to fill, so the loop both creates a button and stores it.
    struct ButtonSpec { QPointer<ZRHighlightButton>* outlet; const char* name; const char* image; const char* tip; };
    const ButtonSpec specs[] = {
        {&shareButn, "shareButn", "icon_share", "IDS_SHARE"},
        {&viewButn, "viewButn", "icon_preview", "IDS_QUICKLOOK"},
        {&removeButn, "removeButn", "icon_delete", "IDS_DELETE"},
        {&revealButn, "revealButn", "icon_reveal", "IDS_FIND"},
    };
    for (const ButtonSpec& entry : specs) {
        auto* button = new ZRHighlightButton(m_view);
        button->setObjectName(QString::fromLatin1(entry.name));
        button->setImage(HostResources::imageNamed(QString::fromLatin1(entry.image)));
        button->setToolTip(text(entry.tip));
        button->setFixedSize(28, 28);
        *entry.outlet = button;
        bar->addWidget(button);
    }
    bar->addStretch();
    bar->addWidget(countField);
    layout->addLayout(bar);

    m_shareMenu = new QMenu(m_view);
    m_shareMenu->setObjectName(QStringLiteral("shareMenu"));
    // The filter is a child of the button and goes with it. share() runs on the press, so this
    // button has no clicked connection like the other three.
    shareButn->installEventFilter(new PressFilter(shareButn, [this] { share(shareButn); }));
    connect(viewButn, &QAbstractButton::clicked, this, [this] { viewItem(viewButn); });
    connect(removeButn, &QAbstractButton::clicked, this, [this] { remove(removeButn); });
    connect(revealButn, &QAbstractButton::clicked, this, [this] { reveal(revealButn); });

    // Connected only now because countDidChange uses the label and the four buttons, which have to
    // exist before the first reload resets the model.
    connect(mediaArrayController, &QAbstractItemModel::modelReset, this, &ZRMediaViewController::countDidChange);
    connect(mediaArrayController, &QAbstractItemModel::rowsRemoved, this, &ZRMediaViewController::countDidChange);
    // A Qt view gets a new selection model from setModel, so this must come after the model is
    // set.
    connect(browserView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZRMediaViewController::selectionDidChange);

    reloadData();
    observerArray.push_back(ZRNotificationCenter::defaultCenter().addObserver(
        ZRDataUpdatedNotification, nullptr, [this](const ZRNotification&) { reloadData(); }));
}

void ZRMediaViewController::reloadData()
{
    // Nothing to fill before view() has built the model.
    if (!mediaArrayController)
        return;
    // The selection survives a reload by item id, so a new file does not drop what is chosen.
    QSet<qint64> selectedIds;
    // Read before setItems, as the model reset clears the selection.
    for (const auto& item : selectedItems())
        selectedIds.insert(item->itemId());
    QList<std::shared_ptr<ZRMediaItem>> items;
    const ZRSQLRows rows = ZRMediaDatabase::sharedDB()->executeQuery(
        QStringLiteral("SELECT * FROM zr_mediaPath ORDER BY addedDate DESC"));
    items.reserve(rows.size());
    for (const ZRSQLRow& row : rows) {
        // Columns are read by position: id, path, type, date. Shorter rows are skipped.
        if (row.size() < 4)
            continue;
        items << std::make_shared<ZRMediaItem>(qint32(row[0].toLongLong()), qint32(row[2].toLongLong()), row[1],
                                               ZRSQLDatabase::dateFromColumn(row[3]));
    }
    // Resets the model, which already runs countDidChange through modelReset, before the selection
    // is restored.
    mediaArrayController->setItems(items);
    // Select adds to the selection without clearing it. With ids 7 and 5 chosen in rows 0 and 1, a
    // new id 9 on top moves them to rows 1 and 2, and those get selected.
    for (int i = 0; i < items.size(); ++i)
        if (selectedIds.contains(items[i]->itemId()))
            browserView->selectionModel()->select(mediaArrayController->index(i), QItemSelectionModel::Select);
    // A reset drops the selection without a selectionChanged signal, so the final state is
    // reported here in any case.
    countDidChange();
    selectionDidChange();
}

QList<std::shared_ptr<ZRMediaItem>> ZRMediaViewController::items() const
{
    return mediaArrayController ? mediaArrayController->items() : QList<std::shared_ptr<ZRMediaItem>>();
}

QList<std::shared_ptr<ZRMediaItem>> ZRMediaViewController::selectedItems() const
{
    QList<std::shared_ptr<ZRMediaItem>> result;
    if (!browserView || !mediaArrayController)
        return result;
    // A row the model does not have gives a null item and is left out.
    for (int row : browserView->selectedRows())
        if (auto item = mediaArrayController->itemAt(row))
            result << item;
    return result;
}

void ZRMediaViewController::enableButtonsForSelection()
{
    const qsizetype selected = selectedItems().size();
    // Sharing and preview work on exactly one item, deleting and revealing on one or more.
    setButtonEnabled(shareButn, selected == 1);
    setButtonEnabled(viewButn, selected == 1);
    setButtonEnabled(removeButn, selected >= 1);
    setButtonEnabled(revealButn, selected >= 1);
}

void ZRMediaViewController::selectionDidChange()
{
    enableButtonsForSelection();
    emit contentChanged();
}

void ZRMediaViewController::countDidChange()
{
    const qsizetype count = mediaArrayController->rowCount();
    // The count sets all four first; with an empty list they stay off, as the selection is then
    // not consulted.
    for (ZRHighlightButton* button : {shareButn.data(), viewButn.data(), removeButn.data(), revealButn.data()})
        setButtonEnabled(button, count > 0);
    countField->setText(count == 0 ? text("IDS_NO_ITEMS") : QStringLiteral("%1 %2").arg(count).arg(text("IDS_ITEMS")));
    // The selection's rules hold on top of the count's.
    if (count > 0)
        enableButtonsForSelection();
    emit contentChanged();
}

void ZRMediaViewController::share(QWidget* sender)
{
    const auto selected = selectedItems();
    // The press filter runs before a disabled button would drop the press, so the enabled state is
    // checked here.
    if (selected.size() != 1 || !sender || !sender->isEnabled())
        return;
    const std::shared_ptr<ZRMediaItem> item = selected.first();
    m_shareMenu->clear();
    const bool exists = item->fileExists();
    // The actions hold the item by shared pointer, as popup() returns at once and a reload may
    // replace the model's items while the menu is open.
    QAction* copy = m_shareMenu->addAction(text("IDS_SHARE_COPY"), this, [item] {
        ZRMediaFileActions::copyToClipboard({item}, true);
    });
    QAction* open = m_shareMenu->addAction(text("IDS_SHARE_OPEN"), this, [item] {
        ZRMediaFileActions::openWithDefaultApplication(*item);
    });
    QAction* mail = m_shareMenu->addAction(text("IDS_SHARE_EMAIL"), this, [item] { ZRMediaFileActions::sendByEmail(*item); });
    QAction* show = m_shareMenu->addAction(text("IDS_FIND"), this, [item] { ZRMediaFileActions::reveal({item}); });
    // With the file gone the menu still opens, but its actions are off.
    for (QAction* action : {copy, open, mail, show})
        action->setEnabled(exists);
    // Below the button.
    m_shareMenu->popup(sender->mapToGlobal(QPoint(0, sender->height())));
}

void ZRMediaViewController::viewItem(QObject*)
{
    // Stricter than the Space key, which opens the first of several selected items.
    if (selectedItems().size() != 1)
        return;
    togglePreview();
}

void ZRMediaViewController::togglePreview()
{
    // A second call closes the preview, so the same button opens and closes it.
    if (m_preview && m_preview->isVisible()) {
        m_preview->close();
        return;
    }
    const QList<int> rows = browserView->selectedRows();
    if (rows.isEmpty())
        return;
    if (!m_preview)
        m_preview = std::make_unique<ZRMediaPreviewWindow>();
    // The whole list is passed, not just the selection, so Left and Right can step through all
    // items; the start is the first selected row.
    m_preview->showItems(items(), rows.first());
}

void ZRMediaViewController::remove(QObject*)
{
    // Taken once at the start, since removing rows changes what selectedItems() returns.
    const auto selected = selectedItems();
    if (selected.isEmpty())
        return;
    ZRMediaDatabase* db = ZRMediaDatabase::sharedDB();
    // 1.-3. One transaction; a file goes only when its row went.
    db->beginTransaction();
    for (const auto& item : selected) {
        // A path that is not UTF-8 must be matched as bytes: its decoded form holds replacement
        // characters and differs from what is stored.
        const bool removed = item->hasNativeOnlyPath() ? db->removeMedia(item->nativePath()) : db->removeMedia(item->itemPath());
        if (!removed)
            continue;
        // A file that is already gone counts as deleted; any other failure is logged and the loop
        // goes on, with the row still removed.
        if (::unlink(item->nativePath().constData()) != 0 && errno != ENOENT)
            zrLog("%s  %s could not be deleted: %s", __func__, item->nativePath().constData(), std::strerror(errno));
        // Otherwise a new file at the same path could be shown with the old picture.
        m_thumbnails->forget(item->nativePath());
    }
    db->commit();
    // 4. The cells go whatever happened to rows and files.
    if (m_preview && m_preview->isVisible())
        m_preview->close();
    mediaArrayController->removeItems(selected);
    selectionDidChange();
}

void ZRMediaViewController::reveal(QObject*)
{
    ZRMediaFileActions::reveal(selectedItems());
}

void ZRMediaViewController::copySelection()
{
    ZRMediaFileActions::copyToClipboard(selectedItems());
}

void ZRMediaViewController::imageBrowserKeyDown(QKeyEvent* event)
{
    if (selectedItems().isEmpty())
        return;
    const bool command = event->modifiers() & Qt::ControlModifier;
    if (command && event->key() == Qt::Key_C)
        copySelection();
    else if (!command && event->key() == Qt::Key_Space)
        togglePreview();
    else if (!command && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace))
        remove(browserView);
}

void ZRMediaViewController::imageBrowserCellWasDoubleClicked(int index)
{
    // An index outside the list gives a null item and is ignored.
    if (const auto item = mediaArrayController->itemAt(index))
        ZRMediaFileActions::openWithDefaultApplication(*item);
}

QMimeData* ZRMediaViewController::imageBrowserWriteSelectedItems()
{
    return ZRMediaFileActions::mimeDataForFiles(selectedItems(), false);
}
