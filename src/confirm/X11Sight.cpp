#include "X11Sight.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace vemra {

std::unique_ptr<X11Sight> X11Sight::of(QWindow* window)
{
    // Some other platforms answer for X11 without a connection to show on.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection() || !window)
        return nullptr;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(markProperty)), markProperty), nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
    std::unique_ptr<X11Sight> sight;
    if (atom && attributes) {
        // Qt does not ask for visibility changes; everything else it asked for stays.
        const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
        xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        sight.reset(new X11Sight(connection, id, atom->atom));
    }
    std::free(atom);
    std::free(attributes);
    return sight;
}

X11Sight::X11Sight(xcb_connection_t* connection, quint32 window, quint32 mark)
    : connection_(connection), window_(window), mark_(mark)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

void X11Sight::askTime()
{
    ++asked_;
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, mark_, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(connection_);
}

bool X11Sight::coveredWhole() const { return obscured_ == XCB_VISIBILITY_FULLY_OBSCURED; }

bool X11Sight::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // What another client sends in the server's name tells nothing of this window.
    if (event->response_type & 0x80) return false;
    switch (event->response_type) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window == window_ && change->atom == mark_ && answered_ < asked_ && ++answered_ == asked_)
            Q_EMIT time(change->time);
        break;
    }
    case XCB_VISIBILITY_NOTIFY: {
        const auto* visibility = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
        if (visibility->window != window_) break;
        const int before = obscured_;
        obscured_ = visibility->state;
        if (obscured_ == XCB_VISIBILITY_FULLY_OBSCURED) Q_EMIT covered();
        else if (before > obscured_) Q_EMIT uncovered();
        break;
    }
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == window_) obscured_ = -1;
        break;
    default:
        break;
    }
    return false;
}

}  // namespace vemra
