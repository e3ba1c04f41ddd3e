#pragma once
// The one table between the stored hot-key numbering and X: virtual key codes (the
// recorder field's numbering, as stored under "zr_hotkeys") to X keysyms and the names
// people see, and the modifier flags to X modifier masks. Pure lookups, any thread;
// keycodeToKeysym() alone asks the shared X connection (main thread).
#include <QString>
#include <QtGlobal>
#include <optional>

namespace XKeyTable {
// Modifier flags of the stored numbering.
constexpr quint64 ModifierCapsLock = 1ull << 16;
constexpr quint64 ModifierShift = 1ull << 17;
constexpr quint64 ModifierControl = 1ull << 18;
constexpr quint64 ModifierOption = 1ull << 19;  // Alt
constexpr quint64 ModifierCommand = 1ull << 20; // Super
// The four that make a combination (caps lock never does).
constexpr quint64 CombinationModifiers = ModifierShift | ModifierControl | ModifierOption | ModifierCommand;

// Virtual key codes the library window and the recorder field speak of.
constexpr quint16 KeyCodeC = 8;
constexpr quint16 KeyCodeSpace = 49;
constexpr quint16 KeyCodeDelete = 51; // backspace
constexpr quint16 KeyCodeEscape = 53;

// The X keysym of a virtual key code; none for a code outside the table.
std::optional<unsigned long> keysymForKeyCode(quint16 keyCode);
// The virtual key code of an unshifted X keysym (lower-case letters); none when unknown.
std::optional<quint16> keyCodeForKeysym(unsigned long keysym);
// X modifier mask (ShiftMask, ControlMask, Mod1Mask, Mod4Mask) of the combination's flags;
// caps lock and unknown bits are dropped.
unsigned int xModifiersForFlags(quint64 modifierFlags);
// The flags of an X modifier state (the inverse of the above).
quint64 flagsForXModifiers(unsigned int state);
// The desktop's notation: "Ctrl+Alt+Shift+Super+R"; empty for an unknown key code.
QString displayString(quint16 keyCode, quint64 modifierFlags);
// The keysym at the first level of the first group of an X key code (what the key says
// without Shift), through the shared connection; 0 without one.
unsigned long keycodeToKeysym(unsigned int xKeycode);
} // namespace XKeyTable
