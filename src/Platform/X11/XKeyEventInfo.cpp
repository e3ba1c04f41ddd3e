#include "XKeyEventInfo.h"

#include "Platform/X11/XlibSafe.h"
#include <X11/keysym.h>

namespace {
Qt::Key qtKeyOf(unsigned long keysym)
{
    struct Pair {
        unsigned long keysym;
        Qt::Key key;
    };
    static const Pair table[] = {
        {XK_Escape, Qt::Key_Escape},   {XK_Return, Qt::Key_Return},  {XK_KP_Enter, Qt::Key_Enter},
        {XK_Tab, Qt::Key_Tab},         {XK_BackSpace, Qt::Key_Backspace}, {XK_Delete, Qt::Key_Delete},
        {XK_Left, Qt::Key_Left},       {XK_Right, Qt::Key_Right},    {XK_Up, Qt::Key_Up},
        {XK_Down, Qt::Key_Down},       {XK_Home, Qt::Key_Home},      {XK_End, Qt::Key_End},
        {XK_Page_Up, Qt::Key_PageUp},  {XK_Page_Down, Qt::Key_PageDown}, {XK_space, Qt::Key_Space},
        {XK_Shift_L, Qt::Key_Shift},   {XK_Shift_R, Qt::Key_Shift},  {XK_Control_L, Qt::Key_Control},
        {XK_Control_R, Qt::Key_Control}, {XK_Alt_L, Qt::Key_Alt},    {XK_Alt_R, Qt::Key_Alt},
        {XK_Super_L, Qt::Key_Meta},    {XK_Super_R, Qt::Key_Meta},
    };
    for (const Pair& p : table)
        if (p.keysym == keysym)
            return p.key;
    if (keysym >= XK_F1 && keysym <= XK_F35)
        return Qt::Key(Qt::Key_F1 + int(keysym - XK_F1));
    if (keysym >= XK_a && keysym <= XK_z)
        return Qt::Key(Qt::Key_A + int(keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z)
        return Qt::Key(Qt::Key_A + int(keysym - XK_A));
    if (keysym >= XK_0 && keysym <= XK_9)
        return Qt::Key(Qt::Key_0 + int(keysym - XK_0));
    if (keysym >= 0x20 && keysym < 0x7f)
        return Qt::Key(keysym);
    return Qt::Key_unknown;
}
} // namespace

XKeyEventInfo XKeyEventInfo::make(bool pressed, unsigned long keysym, unsigned int keycode, unsigned int xState,
                                  QString text)
{
    XKeyEventInfo info;
    info.pressed = pressed;
    info.keysym = keysym;
    info.keycode = keycode;
    info.xState = xState;
    info.qtKey = qtKeyOf(keysym);
    if (xState & ShiftMask)
        info.modifiers |= Qt::ShiftModifier;
    if (xState & ControlMask)
        info.modifiers |= Qt::ControlModifier;
    if (xState & Mod1Mask)
        info.modifiers |= Qt::AltModifier;
    if (xState & Mod4Mask)
        info.modifiers |= Qt::MetaModifier;
    info.text = std::move(text);
    return info;
}
