#pragma once
// A line walker that visits one point per unit step along the major axis between two
// positions, all in single precision. Any thread; the callback runs on the caller's thread.

using ZRBresenhamPixelProc = void (*)(void* context, float x, float y);

// Calls proc(context, x, y) floor(major length) + 1 times, starting exactly at (x0, y0).
// The minor coordinate steps only when the accumulated error exceeds the major length
// (a strict comparison, no half-step rounding). Lines longer than 2^24 steps, or with
// undefined ends, are refused with a log line: single precision cannot step them.
void DrawBresenhamLine(ZRBresenhamPixelProc proc, void* context, float x0, float y0, float x1, float y1);
