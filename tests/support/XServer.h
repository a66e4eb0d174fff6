#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

#include <optional>

struct xcb_connection_t;

namespace vemra::test {

// A connection of the test's own to the X server in $DISPLAY: the server's
// clock, input stamped with times the test chooses (sent as the server would
// send it), and windows of the test's own.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // The server's time now, in the base of the times it stamps on input.
    quint32 now();
    // Whether the server's clock comes to `time` (within a generous limit).
    bool waitFor(quint32 time);
    // Where `window` lies on the screen.
    QRect geometry(quint32 window);
    // Whether `window` is mapped, and so are all it lies in.
    bool viewable(quint32 window);
    bool exists(quint32 window);

    // A press or release of the first button at `at` in the window (whose
    // top left corner lies at `origin` on the screen), or of the key that
    // gives `keysym`, stamped `time`.
    void button(quint32 window, QPoint origin, QPoint at, bool press, quint32 time);
    void key(quint32 window, quint32 keysym, bool press, quint32 time);

    // A window over `area` of `parent` (the root when none) that no window
    // manager would handle and that takes no focus, as a notification is;
    // shown at once, in a colour of its own.
    quint32 popup(const QRect& area, quint32 parent = 0);
    // Shows over `area`, as any client may, a window that the client that
    // made `window` made and keeps unmapped on the root (as a toolkit keeps
    // its client leader), in the colour of a popup.
    void showTheirs(quint32 window, const QRect& area);
    void remove(quint32 window);
    void move(quint32 window, QPoint to);
    // Gives `window` a new size, once the size limits it asked of its window
    // manager are taken away, as any client may.
    void resize(quint32 window, QSize to);
    // The window that holds `window` and lies on the root: its window
    // manager's frame, or itself.
    quint32 frame(quint32 window);
    // Puts `window` in `parent`, at `at` in it.
    void reparent(quint32 window, quint32 parent, QPoint at);
    // Gives `window` a shape of the kind that bounds it whole, or of the kind
    // that bounds what is drawn in it; none takes it away.
    enum class Shape { bounding, clip };
    void shape(quint32 window, Shape kind, const std::optional<QRegion>& region);
    // Sets how opaque a compositing manager draws `window`, of 0xffffffff
    // (_NET_WM_WINDOW_OPACITY), as any client may; none takes it away.
    void opacity(quint32 window, const std::optional<quint32>& value);
    // What the screen shows, saved as an image at `path`, once a compositing
    // manager (if one runs) has drawn all that was done before. It draws the
    // changes in the order it hears of them: a mark of a new colour in the
    // corner of the screen shows once all before it does. (What another
    // client does in answer to those changes, it may draw later.)
    bool screenshot(const QString& path);
    // Puts `window`, one on the root, below all others.
    void lower(quint32 window);
    // Takes `window` off the screen and puts it back.
    void hideAndShow(quint32 window);
    void hide(quint32 window);
    void show(quint32 window);
    // Whether some client holds the selection `name` (as a window manager
    // holds "WM_S0" and a compositing manager "_NET_WM_CM_S0").
    bool selectionHeld(const QByteArray& name);

    // From now on, notes when the property `name` of `window` changes.
    void watch(quint32 window, const QByteArray& name);
    // When it last did, as far as now() has seen.
    std::optional<quint32> lastChange() const { return lastChange_; }

private:
    void sync();
    quint32 atom(const QByteArray& name);

    xcb_connection_t* connection_;
    quint32 root_ = 0;
    quint32 clock_ = 0;  // a window of ours, whose property changes tell the time
    quint32 mark_ = 0;   // a pixel of ours atop the screen's top left corner
    quint32 markColour_ = 0;
    quint32 watched_ = 0;
    quint32 watchedProperty_ = 0;
    std::optional<quint32> lastChange_;
};

}  // namespace vemra::test
