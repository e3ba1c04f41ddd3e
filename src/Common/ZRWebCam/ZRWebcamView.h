#pragma once
// The webcam window's picture area: hosts the live preview and the title strip, follows the
// pointer over its whole bounds (the strip and its buttons included) and passes entering,
// leaving and moving to its view controller. Main thread; owned by its parent widget; the
// view controller is not owned.
#include <QPointer>
#include <QWidget>

class ZRWebCamViewController;

class ZRWebcamView : public QWidget {
    Q_OBJECT
public:
    explicit ZRWebcamView(QWidget* parent = nullptr);

    ZRWebCamViewController* viewController() const { return m_viewController; }
    void setViewController(ZRWebCamViewController* controller) { m_viewController = controller; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    ZRWebCamViewController* m_viewController = nullptr;
};
