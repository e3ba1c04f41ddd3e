/*
 * Passes pointer and key input on to the WindowTest helpers and turns widget positions into the
 * screen pixels they expect. The input calls other than click run the event loop for 10 ms
 * afterwards, which gives Qt time to start on the event; a test that depends on the outcome still
 * has to wait for it with waitFor. Pixels are read in two ways: screenPixel reads the X screen,
 * while renderedPerPoint paints the widget into an image and needs no shown window.
 */
#include "ControlsInput.h"

#include "WindowTestSupport.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cmath>

namespace ControlsInput {
void movePointer(const QPoint& p)
{
    WindowTest::movePointer(p);
    WindowTest::processEventsFor(10);
}

void pressButton()
{
    WindowTest::pressButton();
    WindowTest::processEventsFor(10);
}

void releaseButton()
{
    WindowTest::releaseButton();
    WindowTest::processEventsFor(10);
}

void click(const QPoint& position)
{
    WindowTest::click(position);
}

void typeText(const QString& text)
{
    for (QChar c : text) {
        // Printable ASCII characters are their own keysyms.
        WindowTest::tapKey(c.unicode());
        WindowTest::processEventsFor(10);
    }
}

void tapKey(unsigned long keysym, const QList<unsigned long>& modifiers)
{
    WindowTest::tapKey(keysym, modifiers);
    WindowTest::processEventsFor(10);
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
    // Qt's global positions are in points, X wants pixels: at a ratio of 1.5, point 201 becomes
    // pixel 301.
    const QPoint global = widget->mapToGlobal(local);
    const qreal ratio = widget->devicePixelRatioF();
    return QPoint(int(std::floor(global.x() * ratio)), int(std::floor(global.y() * ratio)));
}

QImage grabScreen()
{
    return WindowTest::grabScreen();
}

QColor screenPixel(const QPoint& position)
{
    const QImage image = WindowTest::grabScreen(QRect(position, QSize(1, 1)));
    // A failed grab gives an invalid colour.
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

bool waitForScreenColor(const QPoint& position, const QColor& colour, int tolerance, int timeoutMs)
{
    return waitFor([&] { return WindowTest::colorNear(screenPixel(position), colour, tolerance); }, timeoutMs);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return WindowTest::waitUntil(done, timeoutMs);
}

void settle(int milliseconds)
{
    WindowTest::processEventsFor(milliseconds);
}

QImage renderedPerPoint(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    if (image.size() == widget->size())
        return image;
    QImage perPoint(widget->size(), QImage::Format_ARGB32);
    // Sampling at x + 0.5 takes the middle of a point: at ratio 2, point 5 reads column 11 and
    // point 23 of a 24-point widget reads column 47, the last one.
    const qreal ratio = qreal(image.width()) / widget->width();
    for (int y = 0; y < perPoint.height(); ++y)
        for (int x = 0; x < perPoint.width(); ++x)
            perPoint.setPixel(x, y, image.pixel(int((x + 0.5) * ratio), int((y + 0.5) * ratio)));
    return perPoint;
}
} // namespace ControlsInput
