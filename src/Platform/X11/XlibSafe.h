#pragma once
// Xlib declares a struct named `Screen`, as the framework's display class is named.
// Include Xlib through this header in every file that also sees Screen.h; Xlib's own
// type is called XlibScreen there. Include it after every other header (Xlib's macros None,
// Bool, Status, KeyPress... clash with C++ libraries) and before any other X11 header.
#define Screen XlibScreen
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#undef Screen
