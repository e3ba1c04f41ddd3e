#pragma once
// System-wide hot keys: passive key grabs on the root window through the shared X
// connection, for the combination alone and with NumLock and CapsLock, so the keys work
// whatever lock is on. Refuses a combination already registered here, and one that another
// X client already grabs (the server answers BadAccess; the registry remembers it as taken
// so the preferences can show it). Tasks run on the main thread, once per press (held keys
// do not repeat). Main thread only; the registry owns its tasks. Key codes and modifier
// flags are in the stored numbering (XKeyTable).
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

class XHotKeyRegistry {
public:
    using Task = std::function<void()>;
    enum class Result {
        Registered,
        Duplicate,  // this exact combination is registered already
        UnknownKey, // the key code is not in the table, or the keyboard has no such key
        Taken,      // another X client holds the combination
        NoDisplay,  // no X server
    };

    // The process's registry; registrations live as long as the process.
    static XHotKeyRegistry& shared();

    XHotKeyRegistry();
    ~XHotKeyRegistry();
    XHotKeyRegistry(const XHotKeyRegistry&) = delete;
    XHotKeyRegistry& operator=(const XHotKeyRegistry&) = delete;

    // A handle (which callers need not keep) when registered; none otherwise, with the
    // reason in *result. Every refusal is logged.
    std::optional<int> registerHotKey(quint16 keyCode, quint64 modifierFlags, Task task, Result* result = nullptr);
    // Releases the combination's grabs and forgets it (also a remembered refusal).
    void unregisterHotKey(quint16 keyCode, quint64 modifierFlags);
    void unregisterAll();

    bool isRegistered(quint16 keyCode, quint64 modifierFlags) const;
    // The last attempt to register the combination found it held by another program.
    bool isTakenByAnotherProgram(quint16 keyCode, quint64 modifierFlags) const;
    // An X key event (key code and modifier state, lock keys ignored) of a registered hot key:
    // a window of ours that holds the keyboard leaves it to the registry.
    bool isHotKeyEvent(unsigned int xKeycode, unsigned int xState) const;

private:
    struct Registration {
        int handle;
        quint16 keyCode;
        quint64 flags; // only the combination's modifiers
        unsigned int xKeycode;
        unsigned int xModifiers;
        Task task;
    };
    struct Combination {
        quint16 keyCode;
        quint64 flags;
    };
    static bool matches(const Registration& r, unsigned int xKeycode, unsigned int xState);
    void handleEvent(const void* event);
    bool grab(unsigned int xKeycode, unsigned int xModifiers);
    void ungrab(unsigned int xKeycode, unsigned int xModifiers);
    unsigned int numLockMask() const;
    // After a keyboard mapping change: every combination grabbed again on its new key code.
    void regrabAll(void* mappingEvent);

    std::vector<Registration> m_registrations;
    std::vector<Combination> m_taken;
    int m_nextHandle = 1;
    int m_eventHandler = 0;
    unsigned int m_heldKeycode = 0; // the grabbed key now down, to ignore auto-repeat
};
