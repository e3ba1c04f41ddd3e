#pragma once
// Hides and shows the system pointer on the whole screen (XFixes), counted: the pointer is
// hidden while at least one hide() has no matching show(); extra show() calls do nothing,
// so every path out of an overlay may call show() safely. Main thread only.
class XCursorVisibility {
public:
    static void hide();
    static void show();
    // Outstanding hide() calls (0: the pointer is visible).
    static int hideCount();

    // Hides for the life of the holder.
    class Hidden {
    public:
        Hidden() { hide(); }
        ~Hidden() { show(); }
        Hidden(const Hidden&) = delete;
        Hidden& operator=(const Hidden&) = delete;
    };
};
