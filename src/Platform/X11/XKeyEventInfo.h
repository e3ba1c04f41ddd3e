#pragma once
// One key event as the window services deliver it (keyboard grab, global key monitor).
// Plain value; made on the main thread.
#include <QString>
#include <Qt>

struct XKeyEventInfo {
    bool pressed = true;         // false: released
    unsigned long keysym = 0;    // X keysym of the key without modifiers (XK_Escape 0xff1b)
    unsigned int keycode = 0;    // X key code
    unsigned int xState = 0;     // X modifier mask at the time (ShiftMask, ControlMask, Mod1Mask...)
    Qt::Key qtKey = Qt::Key_unknown; // for the common keys (Escape, Return, arrows, letters...)
    Qt::KeyboardModifiers modifiers; // Shift, Control, Alt (Mod1), Meta (Mod4)
    QString text;                // what the key types with the modifiers, may be empty

    // Fills qtKey, modifiers and text from keysym, keycode and xState.
    static XKeyEventInfo make(bool pressed, unsigned long keysym, unsigned int keycode, unsigned int xState,
                              QString text);
};
