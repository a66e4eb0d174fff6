#pragma once

#include "X11Stack.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <array>
#include <deque>
#include <memory>
#include <optional>

class QWindow;
struct xcb_connection_t;

namespace vemra {

// What the X server tells of one window: its time at a moment the window
// asks for, in the base of the times it stamps on input; when part of it is
// hidden (another window over it, a shape, a place that leaves part out) and
// when it shows whole again; when it is moved or shaped anew; and which key
// presses put a key down rather than repeat a key already held.
class X11Sight : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Each moment asked for is marked by a change of this property of the
    // window (the server's answer carries its time); others can watch it.
    static constexpr const char* markProperty = "_VEMRA_CONFIRM_SEEN";

    // Nothing when `window` is not on an X server.
    static std::unique_ptr<X11Sight> of(QWindow* window);
    ~X11Sight() override;

    // Asks for the server's time, which comes as `time` once every request
    // sent before (a paint included) has been carried out. From that moment
    // on, a key held down then counts as held until it is let go.
    void askTime();
    // Whether some of it is hidden, as far as the news of the windows around
    // it has come.
    bool hidden() const { return hidden_; }
    // Takes in all that has happened to the windows around it by now; what
    // it tells (`covered`, `uncovered`, `moved`) comes before this returns.
    void catchUp() { stack_->catchUp(); }
    // Whether the press of the key `keycode` stamped `time`, as the window
    // has received it, put the key down: false when the key was already down
    // (since before the latest moment asked for, or since an earlier press),
    // the server repeating it, and for a press it has not received.
    bool putDown(quint32 keycode, quint32 time) const;

Q_SIGNALS:
    // The answer to the latest ask; those to earlier ones are passed over.
    void time(quint32 serverTime);
    void covered();
    void uncovered();
    // Moved, resized or shaped anew: what was seen of it is not what shows.
    void moved();

protected:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    X11Sight(xcb_connection_t* connection, quint32 window, quint32 root, quint32 mark);
    // Tells whether some of it has become hidden or it shows whole again.
    void judge();
    void key(bool press, quint8 keycode, quint32 time);
    void keysHeld();

    xcb_connection_t* connection_;
    quint32 window_;
    quint32 mark_;
    int asked_ = 0;
    int answered_ = 0;
    // The keys held down as the latest ask was carried out.
    std::optional<unsigned int> keymap_;

    std::unique_ptr<X11Stack> stack_;
    bool hidden_ = true;

    struct Key {
        enum Phase : quint8 { up, down, released } phase = up;
        quint32 releasedAt = 0;
    };
    std::array<Key, 256> keys_ {};
    // The latest presses as received, for the toolkit's events of them,
    // which it may hand on some events later.
    struct Press {
        quint8 keycode;
        quint32 time;
        bool putDown;
    };
    std::deque<Press> presses_;
};

}  // namespace vemra
