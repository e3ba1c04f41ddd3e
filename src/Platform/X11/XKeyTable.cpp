#include "Platform/X11/XKeyTable.h"

#include "Platform/X11/XConnection.h"

#include <QStringList>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {
struct KeyEntry {
    quint16 keyCode;
    unsigned long keysym;
    const char* name;
};

// Virtual key code -> keysym -> name. Letters and digits by their position on a US
// keyboard, then the named keys, the keypad and the function keys.
constexpr KeyEntry kKeys[] = {
    {0x00, XK_a, "A"}, {0x01, XK_s, "S"}, {0x02, XK_d, "D"}, {0x03, XK_f, "F"}, {0x04, XK_h, "H"},
    {0x05, XK_g, "G"}, {0x06, XK_z, "Z"}, {0x07, XK_x, "X"}, {0x08, XK_c, "C"}, {0x09, XK_v, "V"},
    {0x0B, XK_b, "B"}, {0x0C, XK_q, "Q"}, {0x0D, XK_w, "W"}, {0x0E, XK_e, "E"}, {0x0F, XK_r, "R"},
    {0x10, XK_y, "Y"}, {0x11, XK_t, "T"}, {0x12, XK_1, "1"}, {0x13, XK_2, "2"}, {0x14, XK_3, "3"},
    {0x15, XK_4, "4"}, {0x16, XK_6, "6"}, {0x17, XK_5, "5"}, {0x18, XK_equal, "="}, {0x19, XK_9, "9"},
    {0x1A, XK_7, "7"}, {0x1B, XK_minus, "-"}, {0x1C, XK_8, "8"}, {0x1D, XK_0, "0"},
    {0x1E, XK_bracketright, "]"}, {0x1F, XK_o, "O"}, {0x20, XK_u, "U"}, {0x21, XK_bracketleft, "["},
    {0x22, XK_i, "I"}, {0x23, XK_p, "P"}, {0x24, XK_Return, "Return"}, {0x25, XK_l, "L"}, {0x26, XK_j, "J"},
    {0x27, XK_apostrophe, "'"}, {0x28, XK_k, "K"}, {0x29, XK_semicolon, ";"}, {0x2A, XK_backslash, "\\"},
    {0x2B, XK_comma, ","}, {0x2C, XK_slash, "/"}, {0x2D, XK_n, "N"}, {0x2E, XK_m, "M"},
    {0x2F, XK_period, "."}, {0x30, XK_Tab, "Tab"}, {0x31, XK_space, "Space"}, {0x32, XK_grave, "`"},
    {0x33, XK_BackSpace, "Backspace"}, {0x35, XK_Escape, "Esc"},
    {0x41, XK_KP_Decimal, "Num+."}, {0x43, XK_KP_Multiply, "Num+*"}, {0x45, XK_KP_Add, "Num++"},
    {0x47, XK_Clear, "Clear"}, {0x4B, XK_KP_Divide, "Num+/"}, {0x4C, XK_KP_Enter, "Enter"},
    {0x4E, XK_KP_Subtract, "Num+-"}, {0x51, XK_KP_Equal, "Num+="}, {0x52, XK_KP_0, "Num+0"},
    {0x53, XK_KP_1, "Num+1"}, {0x54, XK_KP_2, "Num+2"}, {0x55, XK_KP_3, "Num+3"}, {0x56, XK_KP_4, "Num+4"},
    {0x57, XK_KP_5, "Num+5"}, {0x58, XK_KP_6, "Num+6"}, {0x59, XK_KP_7, "Num+7"}, {0x5B, XK_KP_8, "Num+8"},
    {0x5C, XK_KP_9, "Num+9"},
    {0x60, XK_F5, "F5"}, {0x61, XK_F6, "F6"}, {0x62, XK_F7, "F7"}, {0x63, XK_F3, "F3"}, {0x64, XK_F8, "F8"},
    {0x65, XK_F9, "F9"}, {0x67, XK_F11, "F11"}, {0x69, XK_F13, "F13"}, {0x6A, XK_F16, "F16"},
    {0x6B, XK_F14, "F14"}, {0x6D, XK_F10, "F10"}, {0x6F, XK_F12, "F12"}, {0x71, XK_F15, "F15"},
    {0x72, XK_Insert, "Ins"}, {0x73, XK_Home, "Home"}, {0x74, XK_Page_Up, "PgUp"}, {0x75, XK_Delete, "Del"},
    {0x76, XK_F4, "F4"}, {0x77, XK_End, "End"}, {0x78, XK_F2, "F2"}, {0x79, XK_Page_Down, "PgDown"},
    {0x7A, XK_F1, "F1"}, {0x7B, XK_Left, "Left"}, {0x7C, XK_Right, "Right"}, {0x7D, XK_Down, "Down"},
    {0x7E, XK_Up, "Up"}, {0x40, XK_F17, "F17"}, {0x4F, XK_F18, "F18"}, {0x50, XK_F19, "F19"},
    {0x5A, XK_F20, "F20"},
};

struct ModifierEntry {
    quint64 flag;
    unsigned int xMask;
    const char* name;
};

// In the order the desktop writes them.
constexpr ModifierEntry kModifiers[] = {
    {XKeyTable::ModifierControl, ControlMask, "Ctrl"},
    {XKeyTable::ModifierOption, Mod1Mask, "Alt"},
    {XKeyTable::ModifierShift, ShiftMask, "Shift"},
    {XKeyTable::ModifierCommand, Mod4Mask, "Super"},
};

const KeyEntry* entryForKeyCode(quint16 keyCode)
{
    for (const KeyEntry& entry : kKeys)
        if (entry.keyCode == keyCode)
            return &entry;
    return nullptr;
}
} // namespace

std::optional<unsigned long> XKeyTable::keysymForKeyCode(quint16 keyCode)
{
    if (const KeyEntry* entry = entryForKeyCode(keyCode))
        return entry->keysym;
    return std::nullopt;
}

std::optional<quint16> XKeyTable::keyCodeForKeysym(unsigned long keysym)
{
    // Upper-case letters arrive when caps lock is on.
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    // Keypad keys without NumLock report their navigation keysyms; the grab is on the key.
    for (const KeyEntry& entry : kKeys)
        if (entry.keysym == keysym)
            return entry.keyCode;
    return std::nullopt;
}

unsigned int XKeyTable::xModifiersForFlags(quint64 modifierFlags)
{
    unsigned int mask = 0;
    for (const ModifierEntry& m : kModifiers)
        if (modifierFlags & m.flag)
            mask |= m.xMask;
    return mask;
}

quint64 XKeyTable::flagsForXModifiers(unsigned int state)
{
    quint64 flags = 0;
    for (const ModifierEntry& m : kModifiers)
        if (state & m.xMask)
            flags |= m.flag;
    return flags;
}

QString XKeyTable::displayString(quint16 keyCode, quint64 modifierFlags)
{
    const KeyEntry* entry = entryForKeyCode(keyCode);
    if (!entry)
        return {};
    QStringList parts;
    for (const ModifierEntry& m : kModifiers)
        if (modifierFlags & m.flag)
            parts << QString::fromLatin1(m.name);
    parts << QString::fromLatin1(entry->name);
    return parts.join(QLatin1Char('+'));
}

unsigned long XKeyTable::keycodeToKeysym(unsigned int xKeycode)
{
    Display* display = XConnection::display();
    if (!display || xKeycode > 255)
        return 0;
    return XkbKeycodeToKeysym(display, static_cast<KeyCode>(xKeycode), 0, 0);
}
