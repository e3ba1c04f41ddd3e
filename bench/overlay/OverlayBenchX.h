#pragma once
// The benchmark's own X connection: root pixels, pointer and button through XTest.
#include <QColor>
#include <QPoint>

namespace BenchX {
bool open();
void close();
QColor rootPixel(int x, int y);
void setRootColour(const QColor& colour);
bool compositorRunning();
void movePointer(int x, int y);
void button(bool press);
QPoint windowOrigin(unsigned long window);
} // namespace BenchX
