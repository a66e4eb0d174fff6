#pragma once

#include <QObject>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <optional>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

namespace vemra {

// The windows around one window, kept as the server reports their changes:
// those that lie on the root, those in each window it lies in (a window
// manager's frame), and those in it, each stack bottom to top; and the
// shapes and opacities of the windows it lies in and of itself. Only these
// can lie over it or leave part of it out: windows, frames and popups on the
// root, and windows put in its frame or in it, whoever made them; and a
// compositing manager draws it, or its frame, as clear as any client sets
// either to be. Kept from the events, in their order, it tells what was over
// it at each event, however soon the next one follows; no compositing manager
// hides it, as it hides what covers a window.
//
// It watches through a connection of its own, so that the toolkit's is not
// handed what it never asked for (such as the requests others send to the
// window manager through the root); so news of the windows may come later
// than input on the toolkit's connection: catchUp() before judging an input.
class X11Stack : public QObject {
    Q_OBJECT
public:
    // Watches `window`, whose root is `root`, on the display in $DISPLAY.
    X11Stack(quint32 root, quint32 window);
    ~X11Stack() override;

    // Whether some of the window may not show: another window lies over part
    // of it, it or a window it lies in is shaped or placed so as to leave
    // part of it out, is less than fully opaque, or is unmapped; or it lies
    // in a window that is neither the root nor its window manager's frame.
    // Whatever is not known is taken for hidden.
    bool hidden() const;
    // Takes in every change the server had made by now.
    void catchUp();

Q_SIGNALS:
    // Some window around it has changed; once for each change.
    void changed();
    // It or a window it lies in has been moved, resized, shaped, made more
    // or less clear, or put elsewhere: what shows of it, and where, is not
    // what was seen.
    void reshaped();

private:
    struct Window {
        quint32 id;
        QRect outer;  // with its border, in its parent
        int border;
        bool mapped;
        bool shows;  // not input-only
    };
    // A window whose children are watched: the root, the windows the window
    // lies in, and the window.
    struct Parent {
        quint32 id;
        int parent;  // the one it lies in, in parents_; -1 for the root
        std::vector<Window> children;
        // Its own shape, in its own coordinates; none where it has none.
        bool shapeKnown = true;
        std::optional<QRegion> bounding;
        std::optional<QRegion> clip;
        // _NET_WM_WINDOW_OPACITY, which compositing managers draw it by, is
        // known to be absent or full.
        bool opaque = true;
    };
    // How what shows of it may have changed: what lies over it; its shape,
    // opacity or place; the windows it lies in.
    enum class Change { stack, shape, tree };

    // Reads the windows around it as they are, and from then on hears of
    // their changes.
    bool watch();
    void read();
    Change apply(const void* event);
    // Within watch(), the server held still.
    bool readTree();
    void readShape(Parent& parent);
    void readOpacity(Parent& parent);
    // The index in parents_ of the watched window `id`; -1 for another.
    int find(quint32 id) const;
    // The watched window `index` as it lies in its parent.
    const Window* entry(int index) const;
    // Where the inside of the watched window `index` lies on the root.
    std::optional<QRect> inside(int index) const;
    // Puts a window new in `parent` on top. What the server no longer knows
    // of it (gone since; the news of that is on its way) is taken to show,
    // and to lie everywhere when its place is not known either.
    void add(Parent& parent, quint32 id, std::optional<QRect> outer, int border, bool mapped);

    xcb_connection_t* connection_;
    quint32 root_;
    quint32 window_;
    quint32 idMask_ = 0;  // the bits of an id that a client chooses
    quint32 managerSelection_ = 0;  // WM_S<screen>
    quint32 opacity_ = 0;  // _NET_WM_WINDOW_OPACITY
    quint8 shapeEvent_ = 0;  // none without the extension
    bool watching_ = false;
    QSocketNotifier* notifier_ = nullptr;

    // The root first, then down to the window.
    std::vector<Parent> parents_;
    int self_ = -1;  // the window, in parents_
    QSize rootSize_;
    // The client that made the window holding WM_S<screen> (the window
    // manager), by the range of its ids.
    std::optional<quint32> manager_;
    std::optional<QRect> place_;
};

}  // namespace vemra
