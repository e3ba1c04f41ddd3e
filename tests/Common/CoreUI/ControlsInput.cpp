#include "ControlsInput.h"

#include "TestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cmath>

namespace {
void xdotool(const QStringList& arguments)
{
    int exitCode = -1;
    TestSupport::runProgram(QStringLiteral("xdotool"), arguments, &exitCode, 10000);
    if (exitCode != 0)
        qWarning("xdotool %s failed", qPrintable(arguments.join(u' ')));
    QApplication::processEvents();
}
} // namespace

namespace ControlsInput {
void movePointer(const QPoint& p)
{
    // Not --sync: that waits for a motion, and there is none when the pointer is already there.
    xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    waitFor([&] { return QCursor::pos(QGuiApplication::primaryScreen()) * QGuiApplication::primaryScreen()->devicePixelRatio() == p; }, 2000);
}

void pressButton() { xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}); }
void releaseButton() { xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}); }

void click(const QPoint& position)
{
    movePointer(position);
    settle(50);
    pressButton();
    settle(30);
    releaseButton();
}

void typeText(const QString& text)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

void tapKeys(const QString& keys)
{
    xdotool({QStringLiteral("key"), keys});
}

bool showAndActivate(QWidget* window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    window->activateWindow();
    window->raise();
    return waitFor([&] { return window->isActiveWindow(); });
}

QPoint screenPoint(QWidget* widget, QPoint local)
{
    if (local == QPoint(-1, -1))
        local = widget->rect().center();
    const QPoint global = widget->mapToGlobal(local);
    const qreal ratio = widget->devicePixelRatioF();
    return QPoint(int(std::floor(global.x() * ratio)), int(std::floor(global.y() * ratio)));
}

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

QColor screenPixel(const QPoint& position)
{
    // The grab takes points; on a scaled display a point covers several of the root's pixels.
    QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen->devicePixelRatio();
    const QImage image = screen->grabWindow(0, int(position.x() / ratio), int(position.y() / ratio), 1, 1).toImage();
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

bool waitForScreenColor(const QPoint& position, const QColor& colour, int tolerance, int timeoutMs)
{
    return waitFor(
        [&] {
            const QColor c = screenPixel(position);
            return std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance;
        },
        timeoutMs);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return TestSupport::waitFor(done, timeoutMs);
}

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}
QImage renderedPerPoint(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    if (image.size() == widget->size())
        return image;
    QImage perPoint(widget->size(), QImage::Format_ARGB32);
    const qreal ratio = qreal(image.width()) / widget->width();
    for (int y = 0; y < perPoint.height(); ++y)
        for (int x = 0; x < perPoint.width(); ++x)
            perPoint.setPixel(x, y, image.pixel(int((x + 0.5) * ratio), int((y + 0.5) * ratio)));
    return perPoint;
}
} // namespace ControlsInput
