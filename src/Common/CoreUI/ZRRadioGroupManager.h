#pragma once
// Turns the buttons that are direct children of one container widget into a radio group with
// a single action: triggered(group) after every click on a member, even on the selected one.
// Main thread only (the action, if ever sent from another thread, waits for the main thread
// to handle it). The container is not owned.
#include <QObject>
#include <QPointer>
#include <QWidget>

class ZRPushButton;

class ZRRadioGroupManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selectedItem READ selectedItem WRITE setSelectedItem)
    Q_PROPERTY(int tag READ tag WRITE setTag)

public:
    explicit ZRRadioGroupManager(QObject* parent = nullptr);

    // The container whose direct child buttons form the group. Each button that is a child now
    // gets buttonClicked() as its action, as an interface file would connect it.
    QWidget* groupView() const { return m_groupView; }
    void setGroupView(QWidget* view);

    // The action of every member: b on, every other member off, selectedItem = b's tag, then
    // triggered(this).
    void buttonClicked(ZRPushButton* button);

    int selectedItem() const { return m_selectedItem; }
    // Selects the member(s) tagged `item` and turns the others off; sends no action.
    void setSelectedItem(int item);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // The direct child buttons of groupView, in child order.
    QList<ZRPushButton*> memberButtons() const;

signals:
    void triggered(ZRRadioGroupManager* group);

private:
    void sendAction();

    QPointer<QWidget> m_groupView;
    int m_selectedItem = 0;
    int m_tag = 0;
};
