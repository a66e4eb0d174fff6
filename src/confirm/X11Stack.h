#pragma once

#include <QObject>
#include <QRect>

#include <optional>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

namespace vemra {

// The windows that lie directly on the root window, bottom to top, kept as
// the server reports their changes to the root's substructure. Only these can
// lie over a top-level window: other programs' windows, window managers'
// frames and popups alike. Kept from the events, in their order, it tells
// what was over a window at each event, however soon the next one follows;
// no compositing manager hides it, as it hides what covers a window.
//
// It watches through a connection of its own, so that the toolkit's is not
// handed what it never asked for (such as the requests others send to the
// window manager through the root); so news of the stack may come later
// than input on the toolkit's connection: catchUp() before judging an input.
class X11Stack : public QObject {
    Q_OBJECT
public:
    // Watches `root` on the display in $DISPLAY.
    explicit X11Stack(quint32 root);
    ~X11Stack() override;

    // Whether a window that shows anything lies above `own`, one on the
    // root, and over part of `area`, given from where the inside of `own`
    // begins. Nothing known of `own`, or of the stack, is taken for covered.
    bool overlapped(quint32 own, const QRect& area) const;
    // Takes in every change the server had made by now.
    void catchUp();

Q_SIGNALS:
    // Some window on the root has changed; once for each change.
    void changed();

private:
    struct Window {
        quint32 id;
        QRect outer;  // with its border, on the root
        int border;
        bool mapped;
        bool shows;  // not input-only
    };

    // Reads the stack as it is, and from then on hears of its changes.
    bool watch();
    void read();
    void apply(const void* event);
    std::vector<Window>::iterator find(quint32 id);
    std::vector<Window>::const_iterator find(quint32 id) const;
    // Puts a window new on the root on top. What the server no longer knows
    // of it (gone since; the news of that is on its way) is taken to show,
    // and to lie everywhere when its place is not known either.
    void add(quint32 id, std::optional<QRect> outer, int border, bool mapped);

    xcb_connection_t* connection_;
    quint32 root_;
    bool watching_ = false;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<Window> windows_;
};

}  // namespace vemra
