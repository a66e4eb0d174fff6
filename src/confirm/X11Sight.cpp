#include "X11Sight.h"

#include "XcbReply.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace vemra {

namespace {

// Far more than the toolkit takes in before it hands them on.
constexpr size_t pressesKept = 64;

}  // namespace

std::unique_ptr<X11Sight> X11Sight::of(QWindow* window)
{
    // Some other platforms answer for X11 without a connection to show on.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection() || !window)
        return nullptr;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t id = xcb_window_t(window->winId());
    const auto atom = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(markProperty)), markProperty), nullptr));
    const auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
    if (!atom || !tree) return nullptr;
    return std::unique_ptr<X11Sight>(new X11Sight(connection, id, tree->root, atom->atom));
}

X11Sight::X11Sight(xcb_connection_t* connection, quint32 window, quint32 root, quint32 mark)
    : connection_(connection), window_(window), mark_(mark),
      stack_(std::make_unique<X11Stack>(root, window))
{
    hidden_ = stack_->hidden();
    connect(stack_.get(), &X11Stack::changed, this, &X11Sight::judge);
    connect(stack_.get(), &X11Stack::reshaped, this, &X11Sight::moved);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Sight::~X11Sight()
{
    if (keymap_) xcb_discard_reply(connection_, *keymap_);
}

void X11Sight::askTime()
{
    ++asked_;
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, mark_, XCB_ATOM_INTEGER, 32, 0, nullptr);
    // Carried out right after: the keys held down at that moment.
    if (keymap_) xcb_discard_reply(connection_, *keymap_);
    keymap_ = xcb_query_keymap(connection_).sequence;
    xcb_flush(connection_);
}

bool X11Sight::putDown(quint32 keycode, quint32 time) const
{
    for (auto press = presses_.rbegin(); press != presses_.rend(); ++press)
        if (press->keycode == keycode && press->time == time) return press->putDown;
    return false;
}

void X11Sight::judge()
{
    const bool hidden = stack_->hidden();
    if (hidden == hidden_) return;
    hidden_ = hidden;
    if (hidden) Q_EMIT covered();
    else Q_EMIT uncovered();
}

void X11Sight::key(bool press, quint8 keycode, quint32 time)
{
    Key& key = keys_[keycode];
    if (!press) {
        key = {Key::released, time};
        return;
    }
    // Down already, or let go only as the server repeats it (without
    // detectable auto-repeat, which nobody asked for here, it sends a release
    // and a press of the same time).
    const bool putDown = key.phase == Key::up || (key.phase == Key::released && key.releasedAt != time);
    key = {Key::down, 0};
    presses_.push_back({keycode, time, putDown});
    if (presses_.size() > pressesKept) presses_.pop_front();
}

void X11Sight::keysHeld()
{
    if (!keymap_) return;
    const xcb_query_keymap_cookie_t cookie {*keymap_};
    keymap_.reset();
    const auto held = owned(xcb_query_keymap_reply(connection_, cookie, nullptr));
    if (!held) return;
    // Those not held were let go, maybe while another window had the focus.
    for (size_t code = 0; code < keys_.size(); ++code)
        keys_[code] = (held->keys[code / 8] >> (code % 8)) & 1 ? Key {Key::down, 0} : Key {};
}

bool X11Sight::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Keys as the toolkit takes them in, sent by a client or not.
    if (const quint8 kind = event->response_type & 0x7f; kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE) {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        this->key(kind == XCB_KEY_PRESS, key->detail, key->time);
        return false;
    }
    // Not one that another client sent in the server's name, which tells
    // nothing of this window.
    if (event->response_type == XCB_PROPERTY_NOTIFY) {
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window == window_ && change->atom == mark_ && answered_ < asked_ && ++answered_ == asked_) {
            keysHeld();
            Q_EMIT time(change->time);
        }
    }
    return false;
}

}  // namespace vemra
