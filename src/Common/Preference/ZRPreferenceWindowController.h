#pragma once
// The preferences window shell: a toolbar of one button per pane and the pane shown
// below it; the window takes the pane's size. Built from an ordered list of panes (it owns
// them) and a title. Main thread only; the owner keeps the controller.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class QStackedWidget;
class QToolButton;
class QButtonGroup;
class ZRPreferencePane;

class ZRPreferenceWindowController : public QObject {
    Q_OBJECT
public:
    ZRPreferenceWindowController(const QList<ZRPreferencePane*>& panes, const QString& title, QObject* parent = nullptr);
    ~ZRPreferenceWindowController() override;

    QWidget* window() const { return m_window; }
    // Shows the window and brings it to the front.
    void showWindow();
    void close();

    QList<ZRPreferencePane*> panes() const { return m_panes; }
    // Switches to the pane of that identifier; false for an unknown one.
    bool selectPane(const QString& identifier);
    QString selectedPaneIdentifier() const;
    // The toolbar button of a pane (tests click it).
    QToolButton* toolbarButton(const QString& identifier) const;

private:
    QPointer<QWidget> m_window; // owned
    QStackedWidget* m_stack = nullptr;
    QButtonGroup* m_buttons = nullptr;
    QList<ZRPreferencePane*> m_panes;
};
