#pragma once
// The library grid: cells of ZRImageBrowserCell in rows, several selectable, on a clear
// background. Key handling: Ctrl+Delete, Ctrl+Backspace and Ctrl+Space are taken and do
// nothing; Ctrl+C and plain keys go to the delegate. Dragging out offers copies of what
// the delegate writes. Main thread only; the delegate is not owned.
#include <QListView>
#include <QPointer>

class QKeyEvent;
class QMimeData;

class ZRMediaBrowserViewDelegate {
public:
    virtual ~ZRMediaBrowserViewDelegate() = default;
    // Ordinary key presses (after the grid's own handling) and Ctrl+C.
    virtual void imageBrowserKeyDown(QKeyEvent* event) { (void)event; }
    virtual void imageBrowserCellWasDoubleClicked(int index) { (void)index; }
    // The data dragged out: the selection's existing files; null to drag nothing.
    virtual QMimeData* imageBrowserWriteSelectedItems() { return nullptr; }
};

class ZRMediaBrowserView : public QListView {
    Q_OBJECT
public:
    explicit ZRMediaBrowserView(QWidget* parent = nullptr);

    void setBrowserDelegate(ZRMediaBrowserViewDelegate* delegate) { m_delegate = delegate; }
    // Selected rows in list order.
    QList<int> selectedRows() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    ZRMediaBrowserViewDelegate* m_delegate = nullptr;
};
