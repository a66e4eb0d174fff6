#include "X11Stack.h"

#include "XcbReply.h"

#include <QSocketNotifier>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace vemra {

namespace {

QRect outerRect(int x, int y, int width, int height, int border)
{
    return QRect(x, y, width + 2 * border, height + 2 * border);
}

}  // namespace

X11Stack::X11Stack(quint32 root) : connection_(xcb_connect(nullptr, nullptr)), root_(root)
{
    watching_ = !xcb_connection_has_error(connection_) && watch();
    // Then nothing counts: it is taken for covered.
    if (!watching_) {
        qWarning("cannot watch the windows on the display");
        return;
    }
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11Stack::read);
    read();
}

bool X11Stack::watch()
{
    // Held still from the choice of events to the end of the reading, so
    // that the events to come are exactly the changes since.
    xcb_grab_server(connection_);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    const xcb_void_cookie_t selected =
        xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    const auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree.get()) : nullptr;
    const int count = tree ? xcb_query_tree_children_length(tree.get()) : 0;
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(connection_, children[i]));
        geometries.push_back(xcb_get_geometry(connection_, children[i]));
    }
    for (int i = 0; i < count; ++i) {
        const auto attribute = owned(xcb_get_window_attributes_reply(connection_, attributes[size_t(i)], nullptr));
        const auto geometry = owned(xcb_get_geometry_reply(connection_, geometries[size_t(i)], nullptr));
        if (!attribute || !geometry) continue;
        windows_.push_back({children[i],
                            outerRect(geometry->x, geometry->y, geometry->width, geometry->height,
                                      geometry->border_width),
                            geometry->border_width, attribute->map_state != XCB_MAP_STATE_UNMAPPED,
                            attribute->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT});
    }
    xcb_ungrab_server(connection_);
    xcb_flush(connection_);
    const auto error = owned(xcb_request_check(connection_, selected));
    return !error && tree;
}

X11Stack::~X11Stack()
{
    delete notifier_;
    xcb_disconnect(connection_);
}

void X11Stack::catchUp()
{
    if (!watching_) return;
    // Every event the server made before it answers comes before the answer.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    read();
}

void X11Stack::read()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        apply(event);
        std::free(event);
        Q_EMIT changed();
    }
    if (xcb_connection_has_error(connection_)) watching_ = false;
}

std::vector<X11Stack::Window>::iterator X11Stack::find(quint32 id)
{
    return std::find_if(windows_.begin(), windows_.end(), [id](const Window& w) { return w.id == id; });
}

std::vector<X11Stack::Window>::const_iterator X11Stack::find(quint32 id) const
{
    return std::find_if(windows_.begin(), windows_.end(), [id](const Window& w) { return w.id == id; });
}

void X11Stack::add(quint32 id, std::optional<QRect> outer, int border, bool mapped)
{
    if (find(id) != windows_.end()) return;
    const xcb_get_window_attributes_cookie_t attributeCookie = xcb_get_window_attributes(connection_, id);
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection_, id);
    const auto attribute = owned(xcb_get_window_attributes_reply(connection_, attributeCookie, nullptr));
    const auto geometry = owned(xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    if (!outer && geometry) {
        outer = outerRect(geometry->x, geometry->y, geometry->width, geometry->height, geometry->border_width);
        border = geometry->border_width;
    }
    windows_.push_back({id, outer.value_or(QRect(-0x8000, -0x8000, 0x10000, 0x10000)), border, mapped,
                        !attribute || attribute->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT});
}

void X11Stack::apply(const void* message)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Only the root's substructure is selected here; what a client sends in
    // the server's name (its high bit set) tells nothing of the stack.
    switch (event->response_type) {
    case XCB_CREATE_NOTIFY: {
        const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        add(created->window,
            outerRect(created->x, created->y, created->width, created->height, created->border_width),
            created->border_width, false);
        break;
    }
    case XCB_DESTROY_NOTIFY:
        if (auto w = find(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window); w != windows_.end())
            windows_.erase(w);
        break;
    case XCB_MAP_NOTIFY: {
        const xcb_window_t id = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
        add(id, std::nullopt, 0, true);
        find(id)->mapped = true;
        break;
    }
    case XCB_UNMAP_NOTIFY:
        if (auto w = find(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window); w != windows_.end())
            w->mapped = false;
        break;
    case XCB_REPARENT_NOTIFY: {
        const auto* reparented = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (reparented->parent == root_) add(reparented->window, std::nullopt, 0, false);
        else if (auto w = find(reparented->window); w != windows_.end()) windows_.erase(w);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* configured = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        auto w = find(configured->window);
        if (w == windows_.end()) break;
        Window moved = *w;
        moved.outer = outerRect(configured->x, configured->y, configured->width, configured->height,
                                configured->border_width);
        moved.border = configured->border_width;
        windows_.erase(w);
        // Right above the sibling it names, at the bottom when it names none,
        // and on top when the one it names is not known here.
        auto at = windows_.begin();
        if (configured->above_sibling != XCB_NONE) {
            at = find(configured->above_sibling);
            if (at != windows_.end()) ++at;
        }
        windows_.insert(at, moved);
        break;
    }
    case XCB_GRAVITY_NOTIFY: {
        const auto* moved = reinterpret_cast<const xcb_gravity_notify_event_t*>(event);
        if (auto w = find(moved->window); w != windows_.end()) w->outer.moveTo(moved->x, moved->y);
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto* circulated = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
        auto w = find(circulated->window);
        if (w == windows_.end()) break;
        const Window moved = *w;
        windows_.erase(w);
        windows_.insert(circulated->place == XCB_PLACE_ON_TOP ? windows_.end() : windows_.begin(), moved);
        break;
    }
    default:
        break;
    }
}

bool X11Stack::overlapped(quint32 own, const QRect& area) const
{
    const auto self = find(own);
    if (!watching_ || self == windows_.end()) return true;
    const QRect onRoot = area.translated(self->outer.topLeft() + QPoint(self->border, self->border));
    return std::any_of(self + 1, windows_.end(),
                       [&](const Window& w) { return w.mapped && w.shows && w.outer.intersects(onRoot); });
}

}  // namespace vemra
