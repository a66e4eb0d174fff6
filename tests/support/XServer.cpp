#include "XServer.h"

#include "Eventually.h"

#include <QImage>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace vemra::test {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* r)
{
    if (!r) throw std::runtime_error("the X server refused a request");
    return Reply<T>(r, &std::free);
}

}  // namespace

XServer::XServer() : connection_(xcb_connect(nullptr, nullptr))
{
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to the X server");
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    clock_ = xcb_generate_id(connection_);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, 0, clock_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &mask);
    sync();
}

XServer::~XServer() { xcb_disconnect(connection_); }

void XServer::sync() { reply(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

quint32 XServer::now()
{
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, clock_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection_);
    for (;;) {
        const Reply<xcb_generic_event_t> event(xcb_wait_for_event(connection_), &std::free);
        if (!event) throw std::runtime_error("the X server went away");
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (change->window == clock_) return change->time;
        if (change->window == watched_ && change->atom == watchedProperty_) lastChange_ = change->time;
    }
}

QRect XServer::geometry(quint32 window)
{
    const auto size = reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    const auto place = reply(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    return QRect(place->dst_x, place->dst_y, size->width, size->height);
}

bool XServer::waitFor(quint32 time)
{
    return eventually([&] { return qint32(now() - time) >= 0; });
}

bool XServer::viewable(quint32 window)
{
    const auto attributes = reply(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
    return attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool XServer::exists(quint32 window)
{
    return Reply<xcb_get_window_attributes_reply_t>(
               xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr),
               &std::free) != nullptr;
}

void XServer::button(quint32 window, QPoint origin, QPoint at, bool press, quint32 time)
{
    const QPoint onScreen = origin + at;
    xcb_button_press_event_t event {};
    event.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
    event.detail = 1;
    event.time = time;
    event.root = root_;
    event.event = window;
    event.root_x = int16_t(onScreen.x());
    event.root_y = int16_t(onScreen.y());
    event.event_x = int16_t(at.x());
    event.event_y = int16_t(at.y());
    // The state before the event: the button is down while it is let go.
    event.state = press ? 0 : XCB_BUTTON_MASK_1;
    event.same_screen = 1;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    sync();
}

void XServer::key(quint32 window, quint32 keysym, bool press, quint32 time)
{
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto mapping = reply(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, uint8_t(count)), nullptr));
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    int code = -1;
    for (int i = 0; i < count && code < 0; ++i)
        if (keysyms[i * mapping->keysyms_per_keycode] == keysym) code = setup->min_keycode + i;
    if (code < 0) throw std::runtime_error("no key gives the keysym asked for");
    xcb_key_press_event_t event {};
    event.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    event.detail = xcb_keycode_t(code);
    event.time = time;
    event.root = root_;
    event.event = window;
    event.same_screen = 1;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    sync();
}

quint32 XServer::popup(const QRect& area, quint32 parent)
{
    const quint32 window = xcb_generate_id(connection_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    // Orange on the servers here (true colour), where the root is black.
    const uint32_t values[] = {0xd0402b, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, parent ? parent : root_, int16_t(area.x()),
                      int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window);
    sync();
    return window;
}

void XServer::showTheirs(quint32 window, const QRect& area)
{
    const quint32 mask = xcb_get_setup(connection_)->resource_id_mask;
    const auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if ((children[i] & ~mask) != (window & ~mask) || children[i] == window) continue;
        const auto attributes = reply(xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
        if (attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT || attributes->map_state != XCB_MAP_STATE_UNMAPPED)
            continue;
        const uint32_t looks[] = {0xd0402b, 1};
        xcb_change_window_attributes(connection_, children[i], XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, looks);
        const uint32_t place[] = {uint32_t(area.x()), uint32_t(area.y()), uint32_t(area.width()),
                                  uint32_t(area.height()), XCB_STACK_MODE_ABOVE};
        xcb_configure_window(connection_, children[i],
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                             place);
        xcb_map_window(connection_, children[i]);
        sync();
        return;
    }
    throw std::runtime_error("its client keeps no window unmapped");
}

void XServer::remove(quint32 window)
{
    xcb_destroy_window(connection_, window);
    sync();
}

void XServer::move(quint32 window, QPoint to)
{
    const uint32_t values[] = {uint32_t(to.x()), uint32_t(to.y())};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    sync();
}

void XServer::resize(quint32 window, QSize to)
{
    xcb_delete_property(connection_, window, XCB_ATOM_WM_NORMAL_HINTS);
    const uint32_t values[] = {uint32_t(to.width()), uint32_t(to.height())};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
}

quint32 XServer::frame(quint32 window)
{
    for (;;) {
        const auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        if (tree->parent == root_) return window;
        window = tree->parent;
    }
}

void XServer::reparent(quint32 window, quint32 parent, QPoint at)
{
    xcb_reparent_window(connection_, window, parent, int16_t(at.x()), int16_t(at.y()));
    sync();
}

void XServer::shape(quint32 window, Shape kind, const std::optional<QRegion>& region)
{
    const xcb_shape_kind_t shapeKind = kind == Shape::bounding ? XCB_SHAPE_SK_BOUNDING : XCB_SHAPE_SK_CLIP;
    if (!region) {
        xcb_shape_mask(connection_, XCB_SHAPE_SO_SET, shapeKind, window, 0, 0, XCB_PIXMAP_NONE);
    } else {
        std::vector<xcb_rectangle_t> rectangles;
        for (const QRect& r : *region)
            rectangles.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
        xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, shapeKind, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                             uint32_t(rectangles.size()), rectangles.data());
    }
    sync();
}

void XServer::opacity(quint32 window, const std::optional<quint32>& value)
{
    const quint32 property = atom("_NET_WM_WINDOW_OPACITY");
    if (value) xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32, 1, &*value);
    else xcb_delete_property(connection_, window, property);
    sync();
}

bool XServer::screenshot(const QString& path)
{
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    // Two colours no window here shows, taken in turn.
    markColour_ = markColour_ == 0x010203 ? 0x030201 : 0x010203;
    if (!mark_) {
        mark_ = xcb_generate_id(connection_);
        const uint32_t values[] = {markColour_, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, mark_, root_, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, mark_);
    } else {
        xcb_change_window_attributes(connection_, mark_, XCB_CW_BACK_PIXEL, &markColour_);
        xcb_clear_area(connection_, 0, mark_, 0, 0, 0, 0);
    }
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, mark_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    sync();
    QImage shot;
    bool laidOut = true;
    const bool drawn = eventually([&] {
        const auto image = reply(xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, ~0u),
            nullptr));
        // The server's pixels as the X servers here lay them out: 32 bits
        // each, least significant byte first.
        const int stride = xcb_get_image_data_length(image.get()) / screen->height_in_pixels;
        if (image->depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
            stride != 4 * screen->width_in_pixels) {
            laidOut = false;
            return true;
        }
        shot = QImage(xcb_get_image_data(image.get()), screen->width_in_pixels, screen->height_in_pixels, stride,
                      QImage::Format_RGB32)
                   .copy();
        return (shot.pixel(0, 0) & 0xffffff) == markColour_;
    });
    return laidOut && drawn && shot.save(path);
}

void XServer::lower(quint32 window)
{
    const uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    sync();
}

bool XServer::selectionHeld(const QByteArray& name)
{
    const auto owner = reply(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom(name)), nullptr));
    return owner->owner != XCB_NONE;
}

quint32 XServer::atom(const QByteArray& name)
{
    return reply(xcb_intern_atom_reply(connection_,
                                       xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.constData()),
                                       nullptr))
        ->atom;
}

void XServer::hideAndShow(quint32 window)
{
    xcb_unmap_window(connection_, window);
    xcb_map_window(connection_, window);
    sync();
}

void XServer::hide(quint32 window)
{
    xcb_unmap_window(connection_, window);
    sync();
}

void XServer::show(quint32 window)
{
    xcb_map_window(connection_, window);
    sync();
}

void XServer::watch(quint32 window, const QByteArray& name)
{
    watched_ = window;
    watchedProperty_ = atom(name);
    lastChange_.reset();
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
    sync();
}

}  // namespace vemra::test
