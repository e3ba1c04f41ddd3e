#pragma once
// Questions about many windows at once, answered in one round trip: every request is sent
// before the first reply is read, on a private xcb connection (queries only, no events).
// The window list and the window-at-point lookup use it so their cost does not grow with
// one round trip per property per window. Main thread only. A window that is gone answers
// with `gone` set, never an error elsewhere.
#include <QByteArray>
#include <QRect>
#include <functional>
#include <map>
#include <vector>

namespace XPipelinedQueries {
struct Property {
    unsigned long type = 0; // 0: the window has no such property
    int format = 0;
    QByteArray bytes;        // format 8
    std::vector<long> longs; // format 32 (as unsigned 32-bit values)
    bool exists() const { return type != 0; }
};

struct WindowFacts {
    unsigned long window = 0;
    bool gone = false;
    bool inputOutput = false;
    bool viewable = false;
    bool overrideRedirect = false;
    QRect rootGeometry; // the window's inside, root coordinates (pixels)
    int borderWidth = 0;
    std::map<unsigned long, Property> properties; // by atom, for every atom asked
};

// False when no private connection could be opened (no X display).
bool isAvailable();
// Attributes, geometry in root coordinates and the given properties of each window, in the
// order given. `beforeEach` is called just before a window's requests are sent.
std::vector<WindowFacts> windowFacts(const std::vector<unsigned long>& windows, const std::vector<unsigned long>& atoms,
                                     const std::function<void(unsigned long)>& beforeEach = {});
// The children of `parent`, bottom to top; empty when it is gone.
std::vector<unsigned long> children(unsigned long parent);
// The parent of `window`; 0 when it is gone or is the root.
unsigned long parent(unsigned long window);
} // namespace XPipelinedQueries
