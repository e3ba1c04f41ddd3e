/*
 * Passes pointer entering, leaving and moving to the view controller, and leaves each move
 * unaccepted so that it goes on to the parent window.
 */
#include "Common/ZRWebCam/ZRWebcamView.h"

#include "Common/ZRWebCam/ZRWebCamViewController.h"

#include <QMouseEvent>

ZRWebcamView::ZRWebcamView(QWidget* parent) : QWidget(parent)
{
    // Without tracking, moves would arrive only while a button is held.
    setMouseTracking(true);
}

void ZRWebcamView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (m_viewController)
        m_viewController->mouseEntered();
}

void ZRWebcamView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_viewController)
        m_viewController->mouseExited();
}

void ZRWebcamView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_viewController)
        m_viewController->mouseMoved();
    // The window drags and resizes itself from the presses it gets.
    event->ignore();
}
