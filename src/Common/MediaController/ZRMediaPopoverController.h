#pragma once
// The library in a popover beside a button (the panel's library button, through
// ZRMediaLibraryInterface): a frameless window with an arrow that points
// at the button, below it when there is room on its display and above it otherwise. It
// closes on Escape, on a press outside it (its preview window excepted) and when the
// application loses the focus. Main thread only; owns its window and view controller.
#include "Common/ZRControllerWindows.h"

#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;
class ZRMediaViewController;

class ZRMediaPopoverController : public QObject, public ZRMediaLibraryInterface {
    Q_OBJECT
public:
    explicit ZRMediaPopoverController(QObject* parent = nullptr);
    ~ZRMediaPopoverController() override;

    static constexpr int arrowHeight = 10;
    static QSize contentSize() { return {640, 420}; }

    // `anchor` in X's top-left coordinates (pixels): the button the arrow points at.
    void showRelativeTo(const QRect& anchor);
    // The panel's side: `anchor` in global screen space (points, y up).
    void showRelativeTo(const QRectF& anchor) override;
    void showWindow() override;
    void close() override;
    bool isVisible() const override;
    QWidget* window() const { return m_window; }
    ZRMediaViewController* mediaViewController() const { return m_mediaViewController; }
    // The arrow's side: true when the popover hangs below the anchor.
    bool opensBelow() const { return m_below; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void applyShape(int arrowX);

    QPointer<QWidget> m_window;
    ZRMediaViewController* m_mediaViewController = nullptr; // child
    bool m_below = true;
};
