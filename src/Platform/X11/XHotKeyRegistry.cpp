/*
 * Turns stored key combinations into passive X grabs and runs their tasks when the keys go down.
 * Registering leads from masked flags to a keysym, an X key code and a set of grabs, and the first
 * attempt to get that far also installs the event handler. Presses then come back through
 * handleEvent, which finds the registration and queues its task by handle. A keyboard mapping
 * change takes the same route and ends in regrabAll. The lists of registrations and of refused
 * combinations hold masked flags, so lookups by stored key code must mask their argument first.
 */
#include "Platform/X11/XHotKeyRegistry.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/X11/XConnection.h"
#include "Platform/X11/XKeyTable.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <algorithm>

namespace {
// Drops the bits that are not part of a combination, so two flag values that differ only in those
// bits count as the same hot key.
quint64 combinationFlags(quint64 flags)
{
    return flags & XKeyTable::CombinationModifiers;
}

// Collects BadAccess answers to our grabs while a grab request is in flight.
bool g_sawBadAccess = false;
// Xlib's default error handler ends the process, so this one stands in during a grab and turns a
// refusal into a flag that grab reads. Xlib ignores the return value.
int recordGrabError(Display*, XErrorEvent* error)
{
    if (error->error_code == BadAccess)
        g_sawBadAccess = true;
    return 0;
}
} // namespace

XHotKeyRegistry& XHotKeyRegistry::shared()
{
    static XHotKeyRegistry* registry = new XHotKeyRegistry; // never destroyed: grabs last the process
    return *registry;
}

XHotKeyRegistry::XHotKeyRegistry() = default;

XHotKeyRegistry::~XHotKeyRegistry()
{
    unregisterAll();
    if (m_eventHandler)
        XConnection::removeEventHandler(m_eventHandler);
}

// NumLock has no fixed modifier bit, so it is looked up in the server's modifier map: eight rows
// of max_keypermod key codes, one row per modifier. NumLock found in row 4 gives 1 << 4 = 16,
// which is Mod2Mask. The result is 0 when no row holds it.
unsigned int XHotKeyRegistry::numLockMask() const
{
    Display* display = XConnection::display();
    if (!display)
        return 0;
    unsigned int mask = 0;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return 0;
    // Unused slots of the map hold 0, so without the numLock test a keyboard lacking that key (key
    // code 0) would match them.
    for (int modifier = 0; modifier < 8 && numLock; ++modifier)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[modifier * map->max_keypermod + k] == numLock)
                mask = 1u << modifier;
    XFreeModifiermap(map);
    return mask;
}

// Needs a display, which both callers check beforehand. The error handler is global to the
// process, so it is swapped in only around the grab requests and put back before the result is
// read.
bool XHotKeyRegistry::grab(unsigned int xKeycode, unsigned int xModifiers)
{
    Display* display = XConnection::display();
    const Window root = DefaultRootWindow(display);
    const unsigned int numLock = numLockMask();
    // Errors of earlier requests must not be taken for ours.
    XSync(display, False);
    g_sawBadAccess = false;
    XErrorHandler previous = XSetErrorHandler(recordGrabError);
    // A passive grab fires only on the exact modifier state, hence one grab per lock combination.
    // With NumLock on 16 and CapsLock on 2, Control (4) is grabbed as 4, 6, 20 and 22. If numLock
    // is 0 the last two repeat the first two, which the server accepts from the same client.
    for (unsigned int locks : {0u, unsigned(LockMask), numLock, numLock | LockMask})
        XGrabKey(display, static_cast<int>(xKeycode), xModifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
    // XGrabKey only queues a request. This round trip brings any refusal in while recordGrabError
    // is still installed.
    XSync(display, False);
    XSetErrorHandler(previous);
    if (g_sawBadAccess) {
        ungrab(xKeycode, xModifiers); // releases the variants that did succeed
        return false;
    }
    return true;
}

void XHotKeyRegistry::ungrab(unsigned int xKeycode, unsigned int xModifiers)
{
    Display* display = XConnection::display();
    if (!display)
        return;
    const Window root = DefaultRootWindow(display);
    const unsigned int numLock = numLockMask();
    for (unsigned int locks : {0u, unsigned(LockMask), numLock, numLock | LockMask})
        XUngrabKey(display, static_cast<int>(xKeycode), xModifiers | locks, root);
    XFlush(display);
}

std::optional<int> XHotKeyRegistry::registerHotKey(quint16 keyCode, quint64 modifierFlags, Task task, Result* result)
{
    auto answer = [result](Result r) {
        if (result)
            *result = r;
    };
    const quint64 flags = combinationFlags(modifierFlags);
    if (isRegistered(keyCode, flags)) {
        zrLog("%s  key code %u flags 0x%llx already registered", __func__, keyCode, (unsigned long long)flags);
        answer(Result::Duplicate);
        return std::nullopt;
    }
    const std::optional<unsigned long> keysym = XKeyTable::keysymForKeyCode(keyCode);
    if (!keysym) {
        zrLog("%s  unknown key code %u: not registered", __func__, keyCode);
        answer(Result::UnknownKey);
        return std::nullopt;
    }
    Display* display = XConnection::display();
    if (!display) {
        answer(Result::NoDisplay);
        return std::nullopt;
    }
    const unsigned int xKeycode = XKeysymToKeycode(display, *keysym);
    // XGrabKey takes key code 0 as AnyKey, so letting it through would grab the whole keyboard for
    // these modifiers.
    if (xKeycode == 0) {
        zrLog("%s  the keyboard has no key for key code %u: not registered", __func__, keyCode);
        answer(Result::UnknownKey);
        return std::nullopt;
    }
    // Installed once and kept, even after the last hot key is gone. With detectable auto-repeat a
    // held key sends repeated presses with no releases between them, and the m_heldKeycode test in
    // handleEvent relies on that.
    if (!m_eventHandler) {
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display, True, &supported);
        m_eventHandler = XConnection::addEventHandler([this](const XEvent& event) { handleEvent(&event); });
    }
    const unsigned int xModifiers = XKeyTable::xModifiersForFlags(flags);
    // Forgets an earlier refusal before trying again, so a success leaves no stale entry and
    // another refusal leaves exactly one.
    m_taken.erase(std::remove_if(m_taken.begin(), m_taken.end(),
                                 [&](const Combination& c) { return c.keyCode == keyCode && c.flags == flags; }),
                  m_taken.end());
    if (!grab(xKeycode, xModifiers)) {
        zrLog("%s  %s is held by another program: not registered", __func__,
              qPrintable(XKeyTable::displayString(keyCode, flags)));
        m_taken.push_back({keyCode, flags});
        answer(Result::Taken);
        return std::nullopt;
    }
    // Handles count up from 1 and are not handed out again, so a task still queued for a removed
    // hot key cannot hit a newer one.
    const int handle = m_nextHandle++;
    m_registrations.push_back({handle, keyCode, flags, xKeycode, xModifiers, std::move(task)});
    answer(Result::Registered);
    return handle;
}

void XHotKeyRegistry::unregisterHotKey(quint16 keyCode, quint64 modifierFlags)
{
    const quint64 flags = combinationFlags(modifierFlags);
    m_taken.erase(std::remove_if(m_taken.begin(), m_taken.end(),
                                 [&](const Combination& c) { return c.keyCode == keyCode && c.flags == flags; }),
                  m_taken.end());
    const auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                                 [&](const Registration& r) { return r.keyCode == keyCode && r.flags == flags; });
    if (it == m_registrations.end())
        return;
    ungrab(it->xKeycode, it->xModifiers);
    m_registrations.erase(it);
}

void XHotKeyRegistry::unregisterAll()
{
    for (const Registration& r : m_registrations)
        ungrab(r.xKeycode, r.xModifiers);
    m_registrations.clear();
    m_taken.clear();
}

// Releases all the old grabs before making a new one, because one hot key's new key code may be
// another's old one. If two keys swap codes 24 and 38, ungrabbing and grabbing in turn would
// release a grab just made.
void XHotKeyRegistry::regrabAll(void* mappingEvent)
{
    Display* display = XConnection::display();
    if (!display)
        return;
    for (const Registration& r : m_registrations)
        ungrab(r.xKeycode, r.xModifiers);
    // Xlib caches the keyboard table; without this refresh XKeysymToKeycode would go on returning
    // the old key codes.
    XRefreshKeyboardMapping(static_cast<XMappingEvent*>(mappingEvent));
    std::vector<Registration> kept;
    for (Registration& r : m_registrations) {
        // The keysym can be dereferenced because registerHotKey stores only key codes for which
        // the table gave one.
        const unsigned int keycode = XKeysymToKeycode(display, *XKeyTable::keysymForKeyCode(r.keyCode));
        if (keycode == 0 || !grab(keycode, r.xModifiers)) {
            zrLog("%s  %s lost with the new keyboard mapping", __func__,
                  qPrintable(XKeyTable::displayString(r.keyCode, r.flags)));
            continue;
        }
        r.xKeycode = keycode;
        kept.push_back(std::move(r));
    }
    m_registrations = std::move(kept);
}

// Masks out the lock and mouse button bits before comparing. Control+Shift (5) pressed with
// NumLock (16) arrives as 21, and 21 & 77 is 5 again.
bool XHotKeyRegistry::matches(const Registration& r, unsigned int xKeycode, unsigned int xState)
{
    const unsigned int relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    return r.xKeycode == xKeycode && r.xModifiers == (xState & relevant);
}

bool XHotKeyRegistry::isHotKeyEvent(unsigned int xKeycode, unsigned int xState) const
{
    return std::any_of(m_registrations.begin(), m_registrations.end(),
                       [&](const Registration& r) { return matches(r, xKeycode, xState); });
}

bool XHotKeyRegistry::isRegistered(quint16 keyCode, quint64 modifierFlags) const
{
    const quint64 flags = combinationFlags(modifierFlags);
    return std::any_of(m_registrations.begin(), m_registrations.end(),
                       [&](const Registration& r) { return r.keyCode == keyCode && r.flags == flags; });
}

bool XHotKeyRegistry::isTakenByAnotherProgram(quint16 keyCode, quint64 modifierFlags) const
{
    const quint64 flags = combinationFlags(modifierFlags);
    return std::any_of(m_taken.begin(), m_taken.end(),
                       [&](const Combination& c) { return c.keyCode == keyCode && c.flags == flags; });
}

void XHotKeyRegistry::handleEvent(const void* rawEvent)
{
    XEvent event = *static_cast<const XEvent*>(rawEvent);
    if (event.type == MappingNotify) {
        // Another keyboard layout: the same keys may sit on other key codes now.
        if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
            regrabAll(&event);
        return;
    }
    if (event.type == KeyRelease) {
        // Only the hot key's own key ends the hold; letting go of a modifier first does not rearm
        // it.
        if (event.xkey.keycode == m_heldKeycode)
            m_heldKeycode = 0;
        return;
    }
    if (event.type != KeyPress)
        return;
    if (event.xkey.keycode == m_heldKeycode)
        return; // auto-repeat of a key held down
    for (const Registration& r : m_registrations) {
        if (!matches(r, event.xkey.keycode, event.xkey.state))
            continue;
        m_heldKeycode = event.xkey.keycode;
        // Off the event reader: an action may open a dialog with a loop of its own.
        const int handle = r.handle;
        // Looks the registration up again by handle when the block runs, since the vector may have
        // changed by then. A hot key unregistered in the meantime does nothing.
        dispatchMain([this, handle] {
            for (const Registration& current : m_registrations)
                if (current.handle == handle && current.task) {
                    const Task task = current.task; // the task may unregister itself
                    task();
                    return;
                }
        });
        return;
    }
}
