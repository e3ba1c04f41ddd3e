/*
 * Sets up a list view as a wrapping grid and routes double clicks, keys and drags to one delegate.
 * The delegate supplies the drag data and acts on the keys; the view itself keeps selection and
 * scrolling. Without a delegate nothing can be dragged out, and the library's keys are still
 * taken.
 */
#include "Common/MediaController/ZRMediaBrowserView.h"

#include "Common/MediaController/ZRImageBrowserCell.h"

#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>

ZRMediaBrowserView::ZRMediaBrowserView(QWidget* parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("browserView"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setGridSize(ZRImageBrowserCell::cellSize());
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Has to follow setMovement(): Static movement switches dragging off.
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setItemDelegate(new ZRImageBrowserCell(this));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    // A clear background: the view behind shows through.
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The delegate is read at each double click, so it may be set or replaced after construction.
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_delegate && index.isValid())
            m_delegate->imageBrowserCellWasDoubleClicked(index.row());
    });
}

QList<int> ZRMediaBrowserView::selectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows << index.row();
    // The selection model lists indexes in the order of its ranges, not by row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ZRMediaBrowserView::keyPressEvent(QKeyEvent* event)
{
    const bool command = event->modifiers() & Qt::ControlModifier;
    const int key = event->key();
    // Tested before the plain keys below, which ignore modifiers and would pass these on to the
    // delegate.
    if (command && (key == Qt::Key_Delete || key == Qt::Key_Backspace || key == Qt::Key_Space)) {
        event->accept();
        return; // taken, and nothing happens
    }
    if (command && key == Qt::Key_C) {
        if (m_delegate)
            m_delegate->imageBrowserKeyDown(event);
        event->accept();
        return;
    }
    if (key == Qt::Key_Space || key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        // The list view would select or edit with these; they are the library's.
        if (m_delegate)
            m_delegate->imageBrowserKeyDown(event);
        event->accept();
        return;
    }
    // The view goes first, so an arrow key has moved the selection by the time the delegate sees
    // the event. The delegate gets it whether or not the view accepted it.
    QListView::keyPressEvent(event);
    if (m_delegate)
        m_delegate->imageBrowserKeyDown(event);
}

void ZRMediaBrowserView::startDrag(Qt::DropActions)
{
    if (!m_delegate)
        return;
    QMimeData* data = m_delegate->imageBrowserWriteSelectedItems();
    if (!data)
        return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(data);
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    // The first selected index supplies the drag picture, scaled to fit 64 x 64: 120 x 60 becomes
    // 64 x 32. Without an image the drag goes ahead with no picture of ours.
    if (!selected.isEmpty()) {
        const QImage image = selected.first().data(Qt::DecorationRole).value<QImage>();
        if (!image.isNull())
            drag->setPixmap(QPixmap::fromImage(image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    // A copy whatever the modifier keys say.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}
