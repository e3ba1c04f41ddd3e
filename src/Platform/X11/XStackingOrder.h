#pragma once
// How the X server stacks top-level windows, read on a given connection: the framework's
// own or, in tests, a client of its own. Every call is a round trip; windows that vanish
// meanwhile are simply not found. Thread: whoever owns `display`.
#include <vector>

typedef struct _XDisplay Display;

namespace XStackingOrder {
// The root window's children (managers' frames, unmanaged windows), bottom to top.
std::vector<unsigned long> rootChildren(Display* display);
// The child of the root that holds `window` (its manager's frame, or itself); 0 when gone.
unsigned long topLevelOf(Display* display, unsigned long window);
// True when the top level of `upper` is stacked above that of `lower`.
bool isStackedAbove(Display* display, unsigned long upper, unsigned long lower);
// The manager's _NET_CLIENT_LIST_STACKING, bottom to top (empty without a manager).
std::vector<unsigned long> clientStacking(Display* display);
} // namespace XStackingOrder
