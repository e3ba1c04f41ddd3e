/*
 * Builds the library window the first time it is asked for and keeps the embedded view fresh after
 * that. window() and showWindow() both lead to windowDidLoad(), which creates the view controller,
 * places its view in the layout and starts listening for data updates. Those updates and each
 * showing pass through reloadData(), which does nothing before the window is built. The shown flag
 * is set in showWindow() and cleared by the event filter on closing.
 */
#include "Common/MediaController/ZRMediaWindowController.h"

#include "Common/MediaController/ZRMediaViewController.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/Foundation/NotificationNames.h"

#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

ZRMediaWindowController::ZRMediaWindowController(QObject* parent)
    : QObject(parent)
{
}

ZRMediaWindowController::~ZRMediaWindowController()
{
    // The registered callback captures this, so it has to be gone before the object is.
    for (auto token : m_observerArray)
        ZRNotificationCenter::defaultCenter().removeObserver(token);
    // The window has no parent, so nothing else here deletes it; when it was never built the
    // pointer is null and delete does nothing.
    delete m_window.data();
}

QWidget* ZRMediaWindowController::window()
{
    if (!m_window)
        windowDidLoad();
    return m_window;
}

void ZRMediaWindowController::windowDidLoad()
{
    m_window = new QWidget(nullptr, Qt::Window);
    m_window->setObjectName(QStringLiteral("mediaWindow"));
    QPalette dark = m_window->palette();
    dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x30));
    dark.setColor(QPalette::WindowText, Qt::white);
    m_window->setPalette(dark);
    m_window->resize(640, 480);
    m_mediaViewController = new ZRMediaViewController(this);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_mediaViewController->view());
    m_mediaViewController->reloadData();
    m_window->setWindowTitle(HostResources::localizedString(QStringLiteral("IDS_MEDIA_MANAGER")));
    m_window->installEventFilter(this);
    m_observerArray.push_back(ZRNotificationCenter::defaultCenter().addObserver(
        ZRDataUpdatedNotification, nullptr, [this](const ZRNotification&) { reloadData(); }));
}

bool ZRMediaWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Only the flag changes here; the event goes on to the base class, so the window still closes
    // and can be shown again.
    if (watched == m_window && event->type() == QEvent::Close)
        m_isWindowShown = false;
    return QObject::eventFilter(watched, event);
}

void ZRMediaWindowController::showWindow()
{
    QWidget* w = window();
    reloadData();
    m_isWindowShown = true;
    w->show();
    w->raise();
    w->activateWindow();
}

void ZRMediaWindowController::reloadData()
{
    if (m_mediaViewController)
        m_mediaViewController->reloadData();
}
