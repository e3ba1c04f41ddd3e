#include "Platform/X11/XStackingOrder.h"

#include <algorithm>

#include "Platform/X11/XlibSafe.h"

std::vector<unsigned long> XStackingOrder::rootChildren(Display* d)
{
    std::vector<unsigned long> result;
    if (!d)
        return result;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) && children) {
        result.assign(children, children + count);
        XFree(children);
    }
    return result;
}

unsigned long XStackingOrder::topLevelOf(Display* d, unsigned long window)
{
    if (!d)
        return 0;
    const Window rootWindow = DefaultRootWindow(d);
    Window w = window;
    for (int depth = 0; depth < 32 && w; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == rootWindow)
            return w;
        w = parent;
    }
    return 0;
}

bool XStackingOrder::isStackedAbove(Display* d, unsigned long upper, unsigned long lower)
{
    const std::vector<unsigned long> order = rootChildren(d);
    const auto u = std::find(order.begin(), order.end(), topLevelOf(d, upper));
    const auto l = std::find(order.begin(), order.end(), topLevelOf(d, lower));
    return u != order.end() && l != order.end() && u > l;
}

std::vector<unsigned long> XStackingOrder::clientStacking(Display* d)
{
    std::vector<unsigned long> result;
    if (!d)
        return result;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
    if (XGetWindowProperty(d, DefaultRootWindow(d), stacking, 0, 65536, False, AnyPropertyType, &type, &format, &count,
                           &after, &data)
            == Success
        && data && format == 32) {
        const auto* values = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            result.push_back((unsigned long)values[i] & 0xFFFFFFFFul);
    }
    if (data)
        XFree(data);
    return result;
}
