#pragma once
// The benchmark's own X connection: root pixels, pointer and button through XTest.
#include <QColor>
#include <QPoint>

namespace BenchX {
bool open();
void close();
QColor rootPixel(int x, int y);
void showScene(const QColor& colour);
// Below every other window (managed ones included).
void lowerScene();
bool compositorRunning();
void movePointer(int x, int y);
void button(bool press);
QPoint windowOrigin(unsigned long window);
} // namespace BenchX
