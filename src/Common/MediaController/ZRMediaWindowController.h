#pragma once
// The library as a window of its own: the library view filling a dark window titled
// "IDS_MEDIA_MANAGER", reloaded when shown and whenever a file is entered. Main thread
// only; owns its window and its view controller.
#include "Platform/Foundation/ZRNotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <vector>

class QWidget;
class ZRMediaViewController;

class ZRMediaWindowController : public QObject {
    Q_OBJECT
public:
    explicit ZRMediaWindowController(QObject* parent = nullptr);
    ~ZRMediaWindowController() override;

    QWidget* window();
    ZRMediaViewController* mediaViewController() const { return m_mediaViewController; }
    bool isWindowShown() const { return m_isWindowShown; }
    void showWindow();
    void reloadData();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidLoad();

    QPointer<QWidget> m_window;
    ZRMediaViewController* m_mediaViewController = nullptr; // child
    bool m_isWindowShown = false;
    std::vector<ZRNotificationCenter::Token> m_observerArray;
};
