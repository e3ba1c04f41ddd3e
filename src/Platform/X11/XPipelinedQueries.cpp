#include "XPipelinedQueries.h"

#include "Platform/Foundation/Log.h"

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {
xcb_connection_t* connection()
{
    static xcb_connection_t* c = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            zrLog("%s  no X display for window queries", "XPipelinedQueries");
            xcb_disconnect(c);
            c = nullptr;
        }
    }
    return c;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : 0;
}

template <class T>
struct FreeReply {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

constexpr uint32_t maxPropertyLongs = 1 << 16;
} // namespace

bool XPipelinedQueries::isAvailable()
{
    return connection() != nullptr;
}

std::vector<XPipelinedQueries::WindowFacts> XPipelinedQueries::windowFacts(
    const std::vector<unsigned long>& windows, const std::vector<unsigned long>& atoms,
    const std::function<void(unsigned long)>& beforeEach)
{
    std::vector<WindowFacts> facts(windows.size());
    xcb_connection_t* c = connection();
    if (!c) {
        for (size_t i = 0; i < windows.size(); ++i) {
            facts[i].window = windows[i];
            facts[i].gone = true;
        }
        return facts;
    }
    const xcb_window_t root = rootOf(c);
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t position;
        std::vector<xcb_get_property_cookie_t> properties;
    };
    std::vector<Cookies> cookies(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        if (beforeEach)
            beforeEach(windows[i]);
        const xcb_window_t w = xcb_window_t(windows[i]);
        cookies[i].attributes = xcb_get_window_attributes(c, w);
        cookies[i].geometry = xcb_get_geometry(c, w);
        cookies[i].position = xcb_translate_coordinates(c, w, root, 0, 0);
        for (unsigned long a : atoms)
            cookies[i].properties.push_back(
                xcb_get_property(c, 0, w, xcb_atom_t(a), XCB_GET_PROPERTY_TYPE_ANY, 0, maxPropertyLongs));
    }
    xcb_flush(c);
    for (size_t i = 0; i < windows.size(); ++i) {
        WindowFacts& f = facts[i];
        f.window = windows[i];
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, cookies[i].attributes, &error));
        bool gone = !attributes;
        std::free(error);
        error = nullptr;
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, cookies[i].geometry, &error));
        gone = gone || !geometry;
        std::free(error);
        error = nullptr;
        Reply<xcb_translate_coordinates_reply_t> position(
            xcb_translate_coordinates_reply(c, cookies[i].position, &error));
        gone = gone || !position;
        std::free(error);
        for (size_t k = 0; k < atoms.size(); ++k) {
            error = nullptr;
            Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookies[i].properties[k], &error));
            if (!reply)
                gone = true;
            std::free(error);
            if (!reply || reply->type == XCB_ATOM_NONE)
                continue;
            Property p;
            p.type = reply->type;
            p.format = reply->format;
            const int length = xcb_get_property_value_length(reply.get());
            const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
            if (p.format == 8) {
                p.bytes = QByteArray(data, length);
            } else if (p.format == 32) {
                const auto* values = reinterpret_cast<const uint32_t*>(data);
                for (int v = 0; v < length / 4; ++v)
                    p.longs.push_back(long(values[v]));
            }
            f.properties[atoms[k]] = std::move(p);
        }
        f.gone = gone;
        if (gone)
            continue;
        f.inputOutput = attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        f.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        f.overrideRedirect = attributes->override_redirect;
        f.borderWidth = geometry->border_width;
        f.rootGeometry = QRect(position->dst_x, position->dst_y, geometry->width, geometry->height);
    }
    return facts;
}

std::vector<unsigned long> XPipelinedQueries::children(unsigned long parent)
{
    std::vector<unsigned long> result;
    xcb_connection_t* c = connection();
    if (!c)
        return result;
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(parent)), &error));
    std::free(error);
    if (!tree)
        return result;
    const xcb_window_t* list = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    result.assign(list, list + count);
    return result;
}

unsigned long XPipelinedQueries::parent(unsigned long window)
{
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(window)), &error));
    std::free(error);
    if (!tree || tree->root == xcb_window_t(window))
        return 0;
    return tree->parent;
}
