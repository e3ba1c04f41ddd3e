#pragma once
// A transient bubble that points at a view from the view's right side and holds a tip
// (ZRTipsViewController). It closes on the next click anywhere else. Main thread; the bubble
// deletes itself when it closes.
#include "Common/ZRTipsViewController.h"

#include <QPointer>
#include <QWidget>

class ZRTipsPopover : public QWidget {
    Q_OBJECT
public:
    // Shows `tip` at `anchor` (whose window must be on screen). A bubble already open closes.
    static ZRTipsPopover* show(QWidget* anchor, const QString& tip);
    // The bubble open now, or null.
    static ZRTipsPopover* current();

    QString tip() const { return m_content.tip(); }
    QWidget* anchor() const { return m_anchor; }
    // The arrow's tip, in global X coordinates (pixels, top-left origin).
    QPoint arrowTip() const;

    static constexpr int kArrowWidth = 8;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ZRTipsPopover(QWidget* anchor, const QString& tip);
    void place();

    ZRTipsViewController m_content;
    QPointer<QWidget> m_anchor;
    bool m_arrowOnRight = false; // flipped when there is no room right of the anchor
};
