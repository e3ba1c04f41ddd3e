#pragma once
// The annotation window's controller: keeps one instance of each tool (made on first use), the
// current colour and line width, pushes them to the tools and the canvas, places the panel
// over the capture region and gives the canvas the keyboard while it shows (a keyboard grab,
// since the panel never activates). A change of the current desktop wipes the drawing.
// Main thread only. Owns the panel (and so the canvas) and the tools; the recording controller
// owns this object. Frames in the global bottom-left, y-up space, points; widths in points.
#include "Common/ZRControllerWindows.h"
#include "Common/ZRPaintPanel.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <map>
#include <memory>

class CorePaintTool;
class CorePaintView;
class XKeyboardGrab;
struct XKeyEventInfo;
class ZRPaintPanel;

class ZRPaintWindowController : public ZRPaintWindowInterface {
public:
    ZRPaintWindowController();
    ~ZRPaintWindowController() override;

    // ZRWindowControllerInterface.
    void showWindow() override;
    void close() override;
    bool isVisible() const override;
    QRectF frame() const override;
    void setFrame(const QRectF& frame) override;

    // A new tool for the index (0 to 6) with toolColor and {toolLineSize, 1.0}; null otherwise.
    std::unique_ptr<CorePaintTool> paintTool(qint64 index) const;
    void setCurrentTool(qint64 index) override;
    void setToolColor(const QColor& color) override;
    void setToolLineSize(double lineSize) override;
    void clear() override;
    void applyTextTool() override;
    void undo() override;

    CorePaintView* corePaintView() const;
    ZRPaintPanel* window() const { return m_panel; }
    const std::map<qint64, std::unique_ptr<CorePaintTool>>& tools() const { return m_tools; }
    QColor toolColor() const { return m_toolColor; }
    double toolLineSize() const { return m_toolLineSize; }
    const QList<quint64>& observerArray() const { return m_observerArray; }

private:
    void loadWindow();
    void handleKey(const XKeyEventInfo& key);

    QPointer<ZRPaintPanel> m_panel; // owned (deleted in the destructor)
    std::map<qint64, std::unique_ptr<CorePaintTool>> m_tools;
    QColor m_toolColor = Qt::red;
    double m_toolLineSize = 4.0;
    QList<quint64> m_observerArray;
    std::unique_ptr<XKeyboardGrab> m_keyboardGrab;
};
