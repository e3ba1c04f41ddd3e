#include "Common/ZRPaintWindowController.h"

#include "Common/CorePaint/CorePaintTool.h"
#include "Common/CorePaint/CorePaintView.h"
#include "Common/CorePaint/Tools/CorePaintToolFactory.h"
#include "Common/ZRPaintPanel.h"
#include "Common/ZRSettings.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "Platform/System/WorkspaceMonitor.h"
#include "Platform/X11/Screen.h"
#include "Platform/X11/XKeyEventInfo.h"
#include "Platform/X11/XKeyboardGrab.h"
#include "Platform/X11/XRestackRequest.h"
#include "Platform/X11/XWindowLevels.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

ZRPaintWindowController::ZRPaintWindowController()
{
    loadWindow();
}

ZRPaintWindowController::~ZRPaintWindowController()
{
    for (quint64 token : std::as_const(m_observerArray))
        ZRNotificationCenter::defaultCenter().removeObserver(token);
    m_keyboardGrab.reset();
    // The canvas goes before its tools: it tells the current one that it unloads.
    if (m_panel)
        m_panel->corePaintView()->setCurrentTool(nullptr);
    delete m_panel.data();
    m_tools.clear();
}

void ZRPaintWindowController::loadWindow()
{
    m_panel = new ZRPaintPanel;
    ZRSettings* settings = ZRSettings::sharedSettings();
    const QList<QColor> colors = ZRSettings::lineColors();
    const QList<double> sizes = ZRSettings::lineSizes();
    // 1.-2. A stored index outside the tables keeps the defaults.
    const qint64 colorIndex = settings->drawingColorIndex();
    if (colorIndex >= 0 && colorIndex < colors.size())
        setToolColor(colors.at(int(colorIndex)));
    const qint64 sizeIndex = settings->drawingSizeIndex();
    if (sizeIndex >= 0 && sizeIndex < sizes.size())
        setToolLineSize(sizes.at(int(sizeIndex)));
    // 3.
    setCurrentTool(0);
    // 4. The handler reaches the controller only while it lives: the destructor removes it.
    WorkspaceMonitor::shared();
    m_observerArray.append(ZRNotificationCenter::defaultCenter().addObserver(
        ZRWorkspaceActiveSpaceDidChangeNotification, nullptr, [this](const ZRNotification&) { clear(); }));
}

CorePaintView* ZRPaintWindowController::corePaintView() const
{
    return m_panel ? m_panel->corePaintView() : nullptr;
}

void ZRPaintWindowController::showWindow()
{
    if (!m_panel)
        return;
    m_panel->show();
    m_panel->corePaintView()->setFocus(Qt::OtherFocusReason);
    // The manager puts a newly mapped window on top of its layer, over the panel (level 26),
    // and may refuse to raise the panel again: the drawing goes to the bottom of the layer
    // of windows kept above, under our higher levels.
    for (int delayMs : {100, 400})
        QTimer::singleShot(delayMs, m_panel, [panel = m_panel] {
            XRestackRequest::lowerInLayer(panel);
            XWindowLevels::restack();
        });
    if (!m_keyboardGrab)
        m_keyboardGrab = std::make_unique<XKeyboardGrab>(m_panel, [this](const XKeyEventInfo& key) { handleKey(key); });
}

void ZRPaintWindowController::close()
{
    m_keyboardGrab.reset();
    if (m_panel)
        m_panel->hide();
}

bool ZRPaintWindowController::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

QRectF ZRPaintWindowController::frame() const
{
    if (!m_panel)
        return {};
    return Screen::xRectToScreenRect(m_panel->geometry());
}

void ZRPaintWindowController::setFrame(const QRectF& frame)
{
    if (!m_panel)
        return;
    m_panel->setGeometry(Screen::screenRectToXRect(frame));
    m_panel->corePaintView()->setNeedsDisplay();
}

std::unique_ptr<CorePaintTool> ZRPaintWindowController::paintTool(qint64 index) const
{
    if (index < 0 || index >= CorePaintToolFactory::kToolCount || !m_panel)
        return nullptr;
    return CorePaintToolFactory::paintTool(int(index), m_panel->corePaintView(), m_toolColor, m_toolLineSize);
}

void ZRPaintWindowController::setCurrentTool(qint64 index)
{
    CorePaintView* canvas = corePaintView();
    if (!canvas)
        return;
    auto it = m_tools.find(index);
    if (it == m_tools.end()) {
        std::unique_ptr<CorePaintTool> tool = paintTool(index);
        if (!tool) {
            canvas->setCurrentTool(nullptr);
            return;
        }
        it = m_tools.emplace(index, std::move(tool)).first;
    }
    canvas->setCurrentTool(it->second.get());
}

void ZRPaintWindowController::setToolColor(const QColor& color)
{
    m_toolColor = color;
    for (auto& [index, tool] : m_tools)
        tool->setColor(color);
}

void ZRPaintWindowController::setToolLineSize(double lineSize)
{
    m_toolLineSize = lineSize;
    for (auto& [index, tool] : m_tools)
        tool->setLineSize(QSizeF(lineSize, 1.0));
}

void ZRPaintWindowController::clear()
{
    if (CorePaintView* canvas = corePaintView()) {
        canvas->applyTextTool();
        canvas->clear();
    }
}

void ZRPaintWindowController::applyTextTool()
{
    if (CorePaintView* canvas = corePaintView())
        canvas->applyTextTool();
}

void ZRPaintWindowController::undo()
{
    if (CorePaintView* canvas = corePaintView())
        canvas->undo();
}

void ZRPaintWindowController::handleKey(const XKeyEventInfo& key)
{
    CorePaintView* canvas = corePaintView();
    if (!canvas)
        return;
    if (key.pressed && key.qtKey == Qt::Key_Escape) {
        canvas->applyTextTool();
        return;
    }
    // The open text box while it has the focus, the canvas otherwise.
    QWidget* target = m_panel->focusWidget();
    if (!target || (target != canvas && !canvas->isAncestorOf(target)))
        target = canvas;
    QKeyEvent event(key.pressed ? QEvent::KeyPress : QEvent::KeyRelease, key.qtKey, key.modifiers, key.text);
    QApplication::sendEvent(target, &event);
}
