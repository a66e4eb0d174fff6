/*
 * Offers text as the X CLIPBOARD owner from a small window on its own connection, answering paste
 * requests until a deadline passes or another client takes the clipboard. Ownership is taken at a
 * server timestamp obtained through a property change, and each request's time is checked against
 * that stamp. Text is handed over in one property change, as UTF-8 and plain text, and as STRING
 * only when it is pure ASCII, alongside a hint marking it secret. On leaving, it gives up
 * ownership if it still holds it and refuses any request left in the queue.
 */
#include "X11Selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include <poll.h>

namespace vemra::X11Selection {

namespace {

// Selection data goes in one property change; secrets are far below this.
constexpr size_t maxServed = 128 * 1024;

// Interned once per connection; False creates any name the server lacks.
struct Atoms {
    Atom clipboard, targets, timestamp, multiple, utf8, text, plain, plainUtf8, hint;
    explicit Atoms(Display* d)
        : clipboard(XInternAtom(d, "CLIPBOARD", False)),
          targets(XInternAtom(d, "TARGETS", False)),
          timestamp(XInternAtom(d, "TIMESTAMP", False)),
          multiple(XInternAtom(d, "MULTIPLE", False)),
          utf8(XInternAtom(d, "UTF8_STRING", False)),
          text(XInternAtom(d, "TEXT", False)),
          plain(XInternAtom(d, "text/plain", False)),
          plainUtf8(XInternAtom(d, "text/plain;charset=utf-8", False)),
          hint(XInternAtom(d, "x-kde-passwordManagerHint", False))
    {
    }
};

bool isAscii(const Bytes& text)
{
    // STRING is offered only for bytes below 0x80, where its Latin-1 and UTF-8 readings agree.
    for (std::uint8_t b : text)
        if (b >= 0x80) return false;
    return true;
}

// A server timestamp: ICCCM forbids owning a selection at CurrentTime.
Time serverTime(Display* d, Window w)
{
    // An empty append still produces a PropertyNotify stamped with server time; the window must
    // already select PropertyChangeMask for XWindowEvent to receive it.
    XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    XWindowEvent(d, w, PropertyChangeMask, &e);
    return e.xproperty.time;
}

// Tells the requestor where its answer is; None refuses.
void notify(Display* d, const XSelectionRequestEvent& req, Atom property)
{
    XSelectionEvent reply {};
    reply.type = SelectionNotify;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = property;
    // With an empty event mask the event goes to the client that created the requestor window.
    XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
}

void answer(Display* d, const Atoms& a, const XSelectionRequestEvent& req, const Bytes& text, Time owned)
{
    Atom answered = None;
    // A request that names no property is answered in the property named by its target.
    const Atom property = req.property != None ? req.property : req.target;

    // Requests for other selections, or stamped before we took ownership, get None.
    if (req.selection == a.clipboard && (req.time == CurrentTime || req.time >= owned)) {
        if (req.target == a.targets) {
            std::vector<Atom> offered {a.targets, a.timestamp, a.utf8, a.plainUtf8, a.plain, a.text, a.hint};
            if (isAscii(text)) offered.push_back(XA_STRING);
            XChangeProperty(d, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(offered.data()), int(offered.size()));
            answered = property;
        } else if (req.target == a.timestamp) {
            // Xlib takes format-32 data as longs, hence a long here.
            long stamp = long(owned);
            XChangeProperty(d, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&stamp), 1);
            answered = property;
        } else if (req.target == a.hint) {
            static unsigned char secret[] = "secret";
            // Six bytes, without the terminating zero.
            XChangeProperty(d, req.requestor, property, a.hint, 8, PropModeReplace, secret, 6);
            answered = property;
        } else if (text.size() <= maxServed &&
                   (req.target == a.utf8 || req.target == a.plainUtf8 || req.target == a.plain || req.target == a.text ||
                    (req.target == XA_STRING && isAscii(text)))) {
            // TEXT is answered with UTF8_STRING as its type; text longer than maxServed is
            // refused.
            const Atom type = req.target == a.text ? a.utf8 : req.target;
            XChangeProperty(d, req.requestor, property, type, 8, PropModeReplace, text.data(), int(text.size()));
            answered = property;
        }
    }
    notify(d, req, answered);
}

}  // namespace

unsigned long timeNow(Display* shown)
{
    // A separate connection to the same display as `shown`, or the default one, closed once the
    // time is read; CurrentTime when it cannot be opened.
    Display* d = XOpenDisplay(shown ? XDisplayString(shown) : nullptr);
    if (!d) return CurrentTime;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    const Time now = serverTime(d, w);
    XCloseDisplay(d);
    return now;
}

int serve(const Bytes& text, int seconds, const std::function<void(const QString& failure)>& ready)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        // ready runs exactly once: with a failure here or below, or with an empty string once the
        // clipboard is ours.
        ready(QStringLiteral("cannot open the X display"));
        return 1;
    }
    const Atoms a(d);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    const Time owned = serverTime(d, w);
    XSetSelectionOwner(d, a.clipboard, w, owned);
    // Setting the owner can fail without an error, so the owner is read back.
    if (XGetSelectionOwner(d, a.clipboard) != w) {
        ready(QStringLiteral("the X server did not give us the clipboard"));
        XCloseDisplay(d);
        return 1;
    }
    ready(QString());

    using Clock = std::chrono::steady_clock;
    // A negative duration counts as zero: pending events are handled, then the loop ends.
    const auto deadline = Clock::now() + std::chrono::seconds(std::max(seconds, 0));
    bool stillOurs = true;
    while (stillOurs) {
        while (stillOurs && XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionRequest) answer(d, a, e.xselectionrequest, text, owned);
            if (e.type == SelectionClear && e.xselectionclear.selection == a.clipboard) stillOurs = false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (!stillOurs || left <= 0) break;
        pollfd p {ConnectionNumber(d), POLLIN, 0};
        // An interrupted poll loops again; any other poll failure, or an error or hang-up on the
        // connection, ends serving.
        if (::poll(&p, 1, int(left)) < 0 && errno != EINTR) break;
        if (p.revents & (POLLERR | POLLHUP)) break;
    }
    // Another client's copy stays; ours goes.
    if (stillOurs && XGetSelectionOwner(d, a.clipboard) == w) XSetSelectionOwner(d, a.clipboard, None, owned);
    // A request that reached us before the release still waits for its answer:
    // refuse it, or the program pasting at that moment would wait forever.
    XSync(d, False);
    // After the sync every event the server sent is queued, so each left-over request is refused
    // with None.
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionRequest) notify(d, e.xselectionrequest, None);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return 0;
}

}  // namespace vemra::X11Selection
