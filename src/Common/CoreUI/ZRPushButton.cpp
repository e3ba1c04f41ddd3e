/*
 * Handles mouse and keys itself in place of QAbstractButton, and sends the action from both
 * through sendAction(). A left press arms the button and the release disarms it. A click does not
 * change the state here; that is left to whoever receives clicked().
 */
#include "Common/CoreUI/ZRPushButton.h"

#include <QKeyEvent>
#include <QMouseEvent>

ZRPushButton::ZRPushButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // Clicking a button must not take the keyboard from a text field; Tab still reaches it.
    setFocusPolicy(Qt::TabFocus);
    // Assistive tools and tests find a button by its outlet name unless it is given another.
    connect(this, &QObject::objectNameChanged, this, [this] { followObjectName(); });
}

void ZRPushButton::followObjectName()
{
    // Follows the object name until someone sets another accessible name: after "a" is renamed "b"
    // both are "b", but a name set by hand stays.
    if (accessibleName().isEmpty() || accessibleName() == m_autoAccessibleName) {
        m_autoAccessibleName = objectName();
        setAccessibleName(m_autoAccessibleName);
    }
}

void ZRPushButton::setState(int state)
{
    m_state = state;
    update();
}

void ZRPushButton::sendAction()
{
    emit clicked(false);
}

void ZRPushButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    m_pressed = true;
    event->accept();
}

void ZRPushButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    event->accept();
    // Checked again because the button may have been disabled since the press.
    if (isEnabled() && rect().contains(event->position().toPoint()))
        sendAction();
}

void ZRPushButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held key repeats, yet sends one action.
        if (!event->isAutoRepeat() && isEnabled())
            sendAction();
        event->accept();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void ZRPushButton::keyReleaseEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The press already sent the action; QAbstractButton's own handling of Space on release is
        // kept out.
        event->accept();
        return;
    default:
        QAbstractButton::keyReleaseEvent(event);
    }
}

void ZRPushButton::paintEvent(QPaintEvent*)
{
}
