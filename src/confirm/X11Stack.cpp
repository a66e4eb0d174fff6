/*
 * Keeps a model of the window's ancestors, from the root down, together with each one's children
 * in stacking order (bottom first), and judges from it whether any part of the window could be out
 * of sight. It uses a second X connection of its own. The constructor reads the whole tree with
 * the server grabbed; after that, a socket notifier feeds each event through apply, which patches
 * the model or, when an ancestor itself is destroyed or reparented, asks for a fresh read. After
 * every event, read emits changed, and also reshaped when a shape or opacity changed, the tree was
 * read anew, or the window's place on screen moved. hidden answers true whenever watching has
 * failed, so a model it cannot keep never counts as in view.
 */
#include "X11Stack.h"

#include "XcbReply.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace vemra {

namespace {

// X gives the position of the outer corner of the border but the size inside it, so the border is
// added on both sides: width 800 with border 2 gives an outer width of 804.
QRect outerRect(int x, int y, int width, int height, int border)
{
    return QRect(x, y, width + 2 * border, height + 2 * border);
}

// Finds an entry by id in either the ancestors or a child list, since both hold an `id` member.
template <typename Windows>
auto withId(Windows& windows, quint32 id)
{
    return std::find_if(windows.begin(), windows.end(), [id](const auto& w) { return w.id == id; });
}

}  // namespace

X11Stack::X11Stack(quint32 root, quint32 window)
    : connection_(xcb_connect(nullptr, nullptr)), root_(root), window_(window)
{
    // On a failed connection every step is skipped and watching_ stays false.
    if (!xcb_connection_has_error(connection_)) {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        idMask_ = setup->resource_id_mask;
        // The index of the screen whose root is ours, counted through the setup's roots; it names
        // the window manager selection for that screen.
        int screen = 0;
        for (auto it = xcb_setup_roots_iterator(setup); it.rem && it.data->root != root_; xcb_screen_next(&it))
            ++screen;
        // Yields 0 when the atom cannot be interned, which the check on watching_ below treats as
        // failure.
        const auto atom = [this](const QByteArray& name) {
            const auto reply = owned(xcb_intern_atom_reply(
                connection_, xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.constData()), nullptr));
            return reply ? quint32(reply->atom) : 0u;
        };
        managerSelection_ = atom("WM_S" + QByteArray::number(screen));
        opacity_ = atom("_NET_WM_WINDOW_OPACITY");
        const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection_, &xcb_shape_id);
        // Kept as the event code that shape notifications arrive with, or 0 when the extension is
        // absent, which turns off all shape handling.
        if (shape && shape->present) shapeEvent_ = quint8(shape->first_event + XCB_SHAPE_NOTIFY);
        watching_ = managerSelection_ && opacity_ && watch();
    }
    // Then nothing counts: it is taken for hidden.
    if (!watching_) {
        qWarning("cannot watch the windows on the display");
        return;
    }
    // The first place is taken before any event is read, so the first event that moves the window
    // is seen as a change.
    place_ = inside(self_);
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11Stack::read);
    // Takes in any events already queued before the notifier first fires.
    read();
}

X11Stack::~X11Stack()
{
    delete notifier_;
    xcb_disconnect(connection_);
}

bool X11Stack::watch()
{
    // Starts from nothing each time, so a rebuild after a tree change leaves no stale ancestors.
    parents_.clear();
    self_ = -1;
    // Held still from the choice of events to the end of the reading, so
    // that the events to come are exactly the changes since.
    xcb_grab_server(connection_);
    const bool read = readTree();
    // News of what came before, which what was read holds.
    while (xcb_generic_event_t* stale = xcb_poll_for_queued_event(connection_)) std::free(stale);
    xcb_ungrab_server(connection_);
    xcb_flush(connection_);
    // A half-read model is dropped; with parents_ empty, inside finds nothing and hidden answers
    // true.
    if (!read) parents_.clear();
    return read;
}

bool X11Stack::readTree()
{
    // From the window up to the root, with the children of each.
    std::vector<xcb_window_t> up;
    std::vector<std::vector<xcb_window_t>> children;
    // The walk ends at the root, whose parent is reported as none; a failed query (a window gone
    // meanwhile) fails the whole read.
    for (xcb_window_t id = window_; id != XCB_NONE;) {
        const auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, id), nullptr));
        if (!tree) return false;
        up.push_back(id);
        const xcb_window_t* first = xcb_query_tree_children(tree.get());
        children.emplace_back(first, first + xcb_query_tree_children_length(tree.get()));
        id = tree->parent;
    }
    if (up.back() != root_) return false;
    // Child lists were gathered window-first; reversed, children[i] lines up with parents_[i],
    // which runs root-first.
    std::reverse(children.begin(), children.end());
    // Walking up from the end puts the root first with parent -1, and each later entry points at
    // the one before it. For window W in frame F under root R: parents_ is R(-1), F(0), W(1), and
    // self_ is 2.
    for (size_t i = up.size(); i-- > 0;) parents_.push_back({up[i], int(parents_.size()) - 1, {}});
    self_ = int(parents_.size()) - 1;

    std::vector<xcb_void_cookie_t> selected;
    for (const Parent& p : parents_) {
        // Every ancestor reports changes to its children; the root also reports its own resizes,
        // and the others report property changes, which carry opacity.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                              (p.id == root_ ? XCB_EVENT_MASK_STRUCTURE_NOTIFY : XCB_EVENT_MASK_PROPERTY_CHANGE);
        selected.push_back(xcb_change_window_attributes_checked(connection_, p.id, XCB_CW_EVENT_MASK, &mask));
        if (shapeEvent_ && p.id != root_) selected.push_back(xcb_shape_select_input_checked(connection_, p.id, 1));
    }
    // All requests go out before any reply is awaited, so the whole tree costs one round trip
    // rather than one per child.
    const auto rootCookie = xcb_get_geometry(connection_, root_);
    const auto managerCookie = xcb_get_selection_owner(connection_, managerSelection_);
    std::vector<std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>>> cookies;
    for (const std::vector<xcb_window_t>& ids : children) {
        cookies.emplace_back();
        for (const xcb_window_t id : ids)
            cookies.back().emplace_back(xcb_get_window_attributes(connection_, id), xcb_get_geometry(connection_, id));
    }
    bool read = true;
    // read is put last so that every checked request is waited on and its error freed, even after
    // one has already failed.
    for (const xcb_void_cookie_t cookie : selected) read = !owned(xcb_request_check(connection_, cookie)) && read;
    const auto rootGeometry = owned(xcb_get_geometry_reply(connection_, rootCookie, nullptr));
    const auto manager = owned(xcb_get_selection_owner_reply(connection_, managerCookie, nullptr));
    for (size_t i = 0; i < parents_.size(); ++i) {
        for (size_t j = 0; j < children[i].size(); ++j) {
            const auto attribute =
                owned(xcb_get_window_attributes_reply(connection_, cookies[i][j].first, nullptr));
            const auto geometry = owned(xcb_get_geometry_reply(connection_, cookies[i][j].second, nullptr));
            // A child destroyed between the listing and these queries is left out; its destroy
            // event was discarded as stale, so it is simply not there.
            if (!attribute || !geometry) continue;
            parents_[i].children.push_back(
                {children[i][j],
                 outerRect(geometry->x, geometry->y, geometry->width, geometry->height, geometry->border_width),
                 geometry->border_width, attribute->map_state != XCB_MAP_STATE_UNMAPPED,
                 attribute->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT});
        }
    }
    if (!rootGeometry || !manager) return false;
    rootSize_ = QSize(rootGeometry->width, rootGeometry->height);
    // Only the client part of the owner's id is kept: masking out the resource bits leaves the
    // base shared by every window that client makes.
    manager_ = manager->owner != XCB_NONE ? std::optional<quint32>(manager->owner & ~idMask_) : std::nullopt;
    // The root is skipped: it has no frame shape or opacity that could hide the window.
    for (size_t i = 1; i < parents_.size(); ++i) {
        readShape(parents_[i]);
        // Set maybe before it was mapped.
        readOpacity(parents_[i]);
    }
    return read;
}

void X11Stack::readOpacity(Parent& parent)
{
    const auto property = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, parent.id, opacity_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
        nullptr));
    // Compositing managers read the first of 32-bit cardinals; anything else
    // set there is not known to leave it opaque.
    constexpr quint32 full = 0xffffffff;
    // A missing reply counts as not opaque, while a property that is absent counts as opaque.
    parent.opaque =
        property && (property->type == XCB_NONE ||
                     (property->type == XCB_ATOM_CARDINAL && property->format == 32 &&
                      xcb_get_property_value_length(property.get()) == 4 &&
                      *static_cast<const quint32*>(xcb_get_property_value(property.get())) == full));
}

void X11Stack::readShape(Parent& parent)
{
    // Cleared before reading, so a shape that has been removed does not linger.
    parent.bounding.reset();
    parent.clip.reset();
    if (!shapeEvent_) return;
    const auto region = [&](xcb_shape_kind_t kind, std::optional<QRegion>& into) {
        const auto rectangles = owned(xcb_shape_get_rectangles_reply(
            connection_, xcb_shape_get_rectangles(connection_, parent.id, kind), nullptr));
        if (!rectangles) return false;
        QRegion shape;
        const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(rectangles.get());
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(rectangles.get()); ++i)
            shape += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
        into = shape;
        return true;
    };
    const auto extents = owned(
        xcb_shape_query_extents_reply(connection_, xcb_shape_query_extents(connection_, parent.id), nullptr));
    // Known only when the extents arrive and each kind that is shaped has its rectangles read; an
    // unshaped kind needs no region.
    parent.shapeKnown = extents && (!extents->bounding_shaped || region(XCB_SHAPE_SK_BOUNDING, parent.bounding)) &&
                        (!extents->clip_shaped || region(XCB_SHAPE_SK_CLIP, parent.clip));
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
        const Change change = apply(event);
        std::free(event);
        // Once watching has failed it stays failed: a failed rebuild is never retried.
        if (change == Change::tree) watching_ = watching_ && watch();
        const std::optional<QRect> place = watching_ ? inside(self_) : std::nullopt;
        // A pure restack with the window still in the same place only emits changed; anything else
        // can alter what part of it is seen.
        const bool reshaped = change != Change::stack || place != place_;
        place_ = place;
        Q_EMIT changed();
        if (reshaped) Q_EMIT this->reshaped();
    }
    // A broken connection yields no more events, so the model is abandoned and hidden turns true.
    if (xcb_connection_has_error(connection_)) watching_ = false;
}

int X11Stack::find(quint32 id) const
{
    const auto p = withId(parents_, id);
    return p == parents_.end() ? -1 : int(p - parents_.begin());
}

const X11Stack::Window* X11Stack::entry(int index) const
{
    // Only for an index above zero: the root has no parent that lists it. The result is null when
    // the parent's list has lost the entry.
    const std::vector<Window>& siblings = parents_[size_t(parents_[size_t(index)].parent)].children;
    const auto w = withId(siblings, parents_[size_t(index)].id);
    return w == siblings.end() ? nullptr : &*w;
}

std::optional<QRect> X11Stack::inside(int index) const
{
    // The window's place on screen in root coordinates, inside its border. Example: root
    // 1920x1080, frame at outer (100,50) with border 2 and width 800, giving (102,52) and 800
    // wide.
    if (index < 0 || size_t(index) >= parents_.size()) return std::nullopt;
    if (index == 0) return QRect(QPoint(), rootSize_);
    const std::optional<QRect> around = inside(parents_[size_t(index)].parent);
    const Window* w = entry(index);
    if (!around || !w) return std::nullopt;
    return QRect(around->topLeft() + w->outer.topLeft() + QPoint(w->border, w->border),
                 w->outer.size() - QSize(2 * w->border, 2 * w->border));
}

void X11Stack::add(Parent& parent, quint32 id, std::optional<QRect> outer, int border, bool mapped)
{
    // A window already listed keeps its entry, so a map of a known child only changes its mapped
    // flag.
    if (withId(parent.children, id) != parent.children.end()) return;
    // Both requests go out before either reply is awaited.
    const xcb_get_window_attributes_cookie_t attributeCookie = xcb_get_window_attributes(connection_, id);
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection_, id);
    const auto attribute = owned(xcb_get_window_attributes_reply(connection_, attributeCookie, nullptr));
    const auto geometry = owned(xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    if (!outer && geometry) {
        outer = outerRect(geometry->x, geometry->y, geometry->width, geometry->height, geometry->border_width);
        border = geometry->border_width;
    }
    // With no geometry at all, the entry spans the whole 16-bit coordinate range and so overlaps
    // the window wherever it is; one whose class is unknown counts as showing.
    parent.children.push_back({id, outer.value_or(QRect(-0x8000, -0x8000, 0x10000, 0x10000)), border, mapped,
                               !attribute || attribute->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT});
}

X11Stack::Change X11Stack::apply(const void* message)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // What a client sends in the server's name (its high bit set) tells
    // nothing of the windows.
    if (shapeEvent_ && event->response_type == shapeEvent_) {
        const auto* shaped = reinterpret_cast<const xcb_shape_notify_event_t*>(event);
        const int index = find(shaped->affected_window);
        // The input shape leaves nothing out of sight.
        if (index < 0 || shaped->shape_kind == XCB_SHAPE_SK_INPUT) return Change::stack;
        readShape(parents_[size_t(index)]);
        return Change::shape;
    }
    switch (event->response_type) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* changed = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        const int index = find(changed->window);
        // Index 0 is the root, whose opacity does not matter; only ancestors of the window are
        // tracked here.
        if (index <= 0 || changed->atom != opacity_) break;
        // As it is now, which may be later than this change; each change,
        // however short, makes what was seen count no more.
        readOpacity(parents_[size_t(index)]);
        return Change::shape;
    }
    case XCB_CREATE_NOTIFY: {
        const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        const int in = find(created->parent);
        // Only children of ancestors are kept; windows created elsewhere do not matter.
        if (in < 0) break;
        add(parents_[size_t(in)], created->window,
            outerRect(created->x, created->y, created->width, created->height, created->border_width),
            created->border_width, false);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        // An ancestor destroyed means the chain up to the root is no longer what was read.
        if (find(destroyed->window) >= 0) return Change::tree;
        if (const int in = find(destroyed->event); in >= 0) {
            std::vector<Window>& children = parents_[size_t(in)].children;
            if (auto w = withId(children, destroyed->window); w != children.end()) children.erase(w);
        }
        break;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY: {
        // Both name the window told and the one they are about at the same
        // places.
        const auto* notify = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        const int in = find(notify->event);
        if (in < 0) break;
        const bool mapped = event->response_type == XCB_MAP_NOTIFY;
        std::vector<Window>& children = parents_[size_t(in)].children;
        // A window mapped without having been seen created, for example one reparented in before
        // the watch, is added here so that it is not missed.
        if (mapped) add(parents_[size_t(in)], notify->window, std::nullopt, 0, true);
        if (auto w = withId(children, notify->window); w != children.end()) w->mapped = mapped;
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* reparented = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        const int in = find(reparented->event);
        if (in < 0) break;
        // An ancestor moved elsewhere changes every position above it, so the whole tree is read
        // again.
        if (find(reparented->window) >= 0) return Change::tree;
        std::vector<Window>& children = parents_[size_t(in)].children;
        // The event reaches both the old parent and the new one; it left when the new parent is
        // not the one told.
        if (reparented->parent != reparented->event) {
            if (auto w = withId(children, reparented->window); w != children.end()) children.erase(w);
        } else {
            add(parents_[size_t(in)], reparented->window, std::nullopt, 0, false);
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* configured = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (configured->window == root_) {
            rootSize_ = QSize(configured->width, configured->height);
            break;
        }
        const int in = find(configured->event);
        if (in < 0) break;
        std::vector<Window>& children = parents_[size_t(in)].children;
        auto w = withId(children, configured->window);
        if (w == children.end()) break;
        // Copied before the erase, which would otherwise leave the iterator dangling.
        Window moved = *w;
        moved.outer = outerRect(configured->x, configured->y, configured->width, configured->height,
                                configured->border_width);
        moved.border = configured->border_width;
        children.erase(w);
        // Right above the sibling it names, at the bottom when it names none,
        // and on top when the one it names is not known here.
        auto at = children.begin();
        // Lists run bottom to top, so just after the named sibling is right above it; without a
        // match, `at` stays at end, which is the top.
        if (configured->above_sibling != XCB_NONE) {
            at = withId(children, configured->above_sibling);
            if (at != children.end()) ++at;
        }
        children.insert(at, moved);
        break;
    }
    case XCB_GRAVITY_NOTIFY: {
        const auto* moved = reinterpret_cast<const xcb_gravity_notify_event_t*>(event);
        if (const int in = find(moved->event); in >= 0) {
            std::vector<Window>& children = parents_[size_t(in)].children;
            if (auto w = withId(children, moved->window); w != children.end()) w->outer.moveTo(moved->x, moved->y);
        }
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto* circulated = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
        const int in = find(circulated->event);
        if (in < 0) break;
        std::vector<Window>& children = parents_[size_t(in)].children;
        auto w = withId(children, circulated->window);
        if (w == children.end()) break;
        const Window moved = *w;
        children.erase(w);
        // The end of the list is the top of the stack.
        children.insert(circulated->place == XCB_PLACE_ON_TOP ? children.end() : children.begin(), moved);
        break;
    }
    default:
        break;
    }
    return Change::stack;
}

bool X11Stack::hidden() const
{
    // Anything not known for sure counts as hidden.
    const std::optional<QRect> area = watching_ ? inside(self_) : std::nullopt;
    if (!area) return true;
    for (int i = 0; i < int(parents_.size()); ++i) {
        const Parent& p = parents_[size_t(i)];
        const std::optional<QRect> in = inside(i);
        if (!in) return true;
        // True for ancestors of the window, false for the window itself, whose own children are
        // then checked in full.
        const bool around = i < self_;
        // The root (the screen) and each window it lies in must hold it
        // whole, mapped and fully opaque.
        if (!in->contains(*area) || (i > 0 && (!entry(i)->mapped || !p.opaque))) return true;
        // Only the window manager puts it in windows of its own (its frame,
        // all made by the client that holds WM_S<screen>): in another
        // client's window, that client decides what shows of it.
        if (i > 0 && around && (!manager_ || (p.id & ~idMask_) != *manager_)) return true;
        // Bounding and clip shapes are relative to the inside of the window, so they are moved to
        // screen place before the visible part is subtracted.
        const QRegion shown(*area & *in);
        for (const std::optional<QRegion>& shape : {p.bounding, p.clip})
            if (!p.shapeKnown || (shape && !shown.subtracted(shape->translated(in->topLeft())).isEmpty())) return true;
        // Any window that shows counts where it lies over the window: above
        // it in those it lies in, anywhere in it. Its own client's count too:
        // it shows none over it, and any client may map, shape and paint one
        // of those it keeps unmapped. A window manager's decorations lie
        // beside or below what it frames, so they never count; one moved over
        // the window counts, whoever moved it.
        auto above = p.children.begin();
        // Among the children of an ancestor, only those above the next ancestor in the chain can
        // cover it; lower siblings lie underneath.
        if (around) {
            above = withId(p.children, parents_[size_t(i) + 1].id);
            // The chain's own entry missing from its parent's list means the model cannot place
            // it.
            if (above == p.children.end()) return true;
            ++above;
        }
        if (std::any_of(above, p.children.end(), [&](const Window& w) {
                return w.mapped && w.shows && w.outer.translated(in->topLeft()).intersects(*area);
            }))
            return true;
    }
    // Reached only when every level, from the root down to the window, leaves all of it in view.
    return false;
}

}  // namespace vemra
