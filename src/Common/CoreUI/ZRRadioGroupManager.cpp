/*
 * Keeps a container's buttons exclusive by looking the members up afresh for each operation. A
 * click runs buttonClicked(), which settles the states and the selected item before triggered()
 * goes out. Clicks are connected only in setGroupView().
 */
#include "Common/CoreUI/ZRRadioGroupManager.h"

#include "Common/CoreUI/ZRPushButton.h"
#include "Platform/Foundation/MainQueue.h"

#include <QCoreApplication>

ZRRadioGroupManager::ZRRadioGroupManager(QObject* parent)
    : QObject(parent)
{
}

QList<ZRPushButton*> ZRRadioGroupManager::memberButtons() const
{
    QList<ZRPushButton*> buttons;
    if (!m_groupView)
        return buttons;
    for (QObject* child : m_groupView->children()) {
        if (auto* button = qobject_cast<ZRPushButton*>(child))
            buttons.append(button);
    }
    return buttons;
}

void ZRRadioGroupManager::setGroupView(QWidget* view)
{
    if (m_groupView) {
        // Without this, setting the same container again would connect its buttons twice and one
        // click would trigger twice.
        for (ZRPushButton* button : memberButtons())
            disconnect(button, nullptr, this, nullptr);
    }
    m_groupView = view;
    for (ZRPushButton* button : memberButtons()) {
        connect(button, &ZRPushButton::clicked, this, [this, button] { buttonClicked(button); });
    }
}

void ZRRadioGroupManager::buttonClicked(ZRPushButton* button)
{
    if (!button)
        return;
    if (button->state() != ZRButtonStateOn)
        button->setState(ZRButtonStateOn);
    for (ZRPushButton* other : memberButtons()) {
        if (other != button)
            other->setState(ZRButtonStateOff);
    }
    m_selectedItem = button->tag();
    sendAction();
}

void ZRRadioGroupManager::setSelectedItem(int item)
{
    m_selectedItem = item;
    // With tags 1, 2 and 3, item 2 gives off, on, off; item 7 turns all three off, and
    // selectedItem() still returns 7.
    for (ZRPushButton* button : memberButtons())
        button->setState(button->tag() == item ? ZRButtonStateOn : ZRButtonStateOff);
}

void ZRRadioGroupManager::sendAction()
{
    // A blocking queued call to the thread it is made from would deadlock, so the main thread
    // emits directly.
    if (isMainThread()) {
        emit triggered(this);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { emit triggered(this); }, Qt::BlockingQueuedConnection);
}
