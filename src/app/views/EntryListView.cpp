/*
 * Builds the middle column: a header with a sidebar button, search, a kind filter menu and a
 * new-entry button, then chips for the active kind filters, then a stacked body holding either an
 * empty-state page or the entry list. Every model signal that affects the view only schedules a
 * sync. Several signals in one event-loop turn therefore become a single rebuild, in which sync
 * reads the model afresh and rewrites every part. User actions in the view never touch widgets
 * directly; they call setters on AppModel and wait for that sync. Reveal from the row menu may
 * open a RevealPopup anchored to the entry's row.
 */
#include "EntryListView.h"

#include "Controls.h"
#include "Strings.h"
#include "SelectableList.h"
#include "app/AppModel.h"
#include "app/EntryPresentation.h"
#include "entry/RevealPopup.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace vemra::views {

// The glass is tinted by a stored closure so changeEvent can repaint it with the same code after a
// theme change.
SearchField::SearchField(const QString& placeholder, QWidget* parent) : QWidget(parent)
{
    setObjectName("searchField");
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    auto* glass = new QLabel(this);
    glass->setObjectName("glass");
    row->addWidget(glass);
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(placeholder);
    edit_->setFont(theme::font(theme::Font::body));
    edit_->setFrame(false);
    // The filter lets this widget watch the line edit's focus and arrow keys without subclassing
    // QLineEdit.
    edit_->installEventFilter(this);
    row->addWidget(edit_, 1);
    clear_ = new IconButton(QStringLiteral("xmark.circle.fill"), tr("Clear"), theme::Color::textTertiary, this);
    clear_->setFixedSize(16, 16);
    clear_->setVisible(false);
    row->addWidget(clear_);
    connect(clear_, &QPushButton::clicked, edit_, [this] { edit_->setText(QString()); });
    // The clear button shows only while there is text; clicking it empties the edit, which emits
    // textChanged and hides the button again.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) { clear_->setVisible(!text.isEmpty()); });
    paintGlass_ = [this, glass] {
        glass->setPixmap(theme::symbol(QStringLiteral("magnifyingglass"), theme::color(theme::Color::textTertiary, this), 13,
                                       devicePixelRatioF()));
    };
    paintGlass_();
}

void SearchField::changeEvent(QEvent* event)
{
    // The theme changed: the glass is tinted with the new colours.
    if (event->type() == QEvent::PaletteChange && paintGlass_) paintGlass_();
    QWidget::changeEvent(event);
}

bool SearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // The "focused" property is set on the container, not the edit; unpolish and polish
            // make the style re-read it, since a changed dynamic property is not re-styled on its
            // own.
            setProperty("focused", event->type() == QEvent::FocusIn);
            style()->unpolish(this);
            style()->polish(this);
        } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
                   onDownArrow) {
            onDownArrow();
            // Returning true consumes Down, so the line edit never sees it and focus can move to
            // the list instead.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// Lays a row out from the right edge inward: first the relative modified time, then the copied
// mark, and the title and subtitle share what width is left. For example, with rect.right() at 300
// and a time 40 wide, the time fills 260–300 and right becomes 252. The mark then takes 240–252
// and right becomes 232, so the text gets 232 − 6 − rect.left() pixels. Without metadata, there is
// no time, description or modified value, but the title still comes from EntryPresentation.
void paintEntryRow(QPainter& painter, const QRect& rect, const EntryName& entry, const std::optional<Metadata>& metadata,
                   bool copied, const QWidget* widget)
{
    const EntryPresentation p = EntryPresentation::make(entry, metadata);
    const std::optional<QString> description = metadata ? (*metadata)[Metadata::description] : std::nullopt;
    const std::optional<QString> modified = metadata ? (*metadata)[Metadata::modified] : std::nullopt;
    const std::optional<QString> when = formatters::relative(modified);

    int right = rect.right();
    if (when) {
        painter.setFont(theme::font(theme::Font::secondary));
        painter.setPen(theme::color(theme::Color::textTertiary, widget));
        const int w = painter.fontMetrics().horizontalAdvance(*when);
        painter.drawText(QRect(right - w, rect.top(), w, rect.height()), Qt::AlignVCenter | Qt::AlignRight, *when);
        right -= w + 8;
    }
    if (copied) {
        const QPixmap mark = theme::symbol(QStringLiteral("doc.on.clipboard"), theme::color(theme::Color::success, widget),
                                           12, widget->devicePixelRatioF());
        painter.drawPixmap(right - 12, rect.center().y() - 6, mark);
        right -= 12 + 8;
    }
    // Clamped at zero so a row narrower than its time and mark elides the text to nothing rather
    // than getting a negative width.
    const int textWidth = std::max(0, right - 6 - rect.left());
    const QFont titleFont = theme::font(theme::Font::bodyMedium);
    const QFont subFont = theme::font(theme::Font::secondary);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int subHeight = QFontMetrics(subFont).height();
    // Centres the two-line block vertically. For example, a 50-high row with a 17-high title, 2 of
    // gap and a 14-high subtitle puts the title 8 below the row's top.
    const int top = rect.top() + (rect.height() - titleHeight - 2 - subHeight) / 2;
    painter.setFont(titleFont);
    painter.setPen(theme::color(theme::Color::textPrimary, widget));
    painter.drawText(QRect(rect.left(), top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(p.title, Qt::ElideRight, textWidth));
    painter.setFont(subFont);
    painter.setPen(theme::color(theme::Color::textSecondary, widget));
    painter.drawText(QRect(rect.left(), top + titleHeight + 2, textWidth, subHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(p.subtitle(description), Qt::ElideRight, textWidth));
}

}  // namespace

EntryListView::EntryListView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName("entryList");
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new ColumnHeader(16, true, this);
    showSidebar_ = new IconButton(QStringLiteral("sidebar.left"), strings::showSidebarHelp(), theme::Color::textSecondary, header);
    showSidebar_->setAccessibleName(QStringLiteral("showSidebar"));
    // The spacer and the sidebar button appear and vanish together: sync widens the spacer to 66
    // only while the sidebar is hidden.
    showSidebarIndent_ = new QSpacerItem(66, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    header->row()->addSpacerItem(showSidebarIndent_);
    header->row()->addWidget(showSidebar_);
    connect(showSidebar_, &QPushButton::clicked, this, [this] { model_.setSidebarVisible(true); });
    search_ = new SearchField(tr("Search"), header);
    header->row()->addWidget(search_, 1);
    filter_ = new IconMenuButton(QStringLiteral("line.3.horizontal.decrease"), tr("Filter by kind"), header);
    filter_->setAccessibleName(QStringLiteral("filter"));
    // Rebuilt each time the closure is called, so the kinds offered and their checkmarks match the
    // model at that moment.
    filter_->items = [this] {
        std::vector<MenuItem> items;
        for (EntryFilterKind kind : model_.availableKinds()) {
            items.push_back({entryFilterKind::label(kind), model_.kindFilter().contains(kind), [this, kind] {
                                 AppModel::KindSet kinds = model_.kindFilter();
                                 // remove returns false when the kind was absent, so one line
                                 // toggles it: removed if present, inserted if not.
                                 if (!kinds.remove(kind)) kinds.insert(kind);
                                 model_.setKindFilter(kinds);
                             }});
        }
        if (!model_.kindFilter().isEmpty()) {
            items.push_back(MenuItem::divider());
            // Offered only while some filter is on, after a divider; it empties the whole set at
            // once.
            items.push_back({tr("Clear filters"), false, [this] { model_.setKindFilter({}); }});
        }
        return items;
    };
    header->row()->addWidget(filter_);
    auto* add = new IconButton(QStringLiteral("plus"), strings::newEntryHelp(), theme::Color::textSecondary, header);
    add->setAccessibleName(QStringLiteral("newEntry"));
    connect(add, &QPushButton::clicked, this, [this] { model_.setCreating(true); });
    header->row()->addWidget(add);
    column->addWidget(header);

    chips_ = new QWidget(this);
    chipsRow_ = new QHBoxLayout(chips_);
    chipsRow_->setContentsMargins(16, 8, 16, 8);
    chipsRow_->setSpacing(6);
    column->addWidget(chips_);
    chipsLine_ = line(Qt::Horizontal, this);
    column->addWidget(chipsLine_);

    body_ = new QStackedWidget(this);
    auto* empty = new QWidget(body_);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch();
    emptyText_ = plainLabel(QString(), theme::Font::body, "secondary", empty);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText_);
    addFirst_ = new QPushButton(tr("Add the first entry"), empty);
    addFirst_->setObjectName("linkButton");
    addFirst_->setFont(theme::font(theme::Font::body));
    addFirst_->setCursor(Qt::PointingHandCursor);
    connect(addFirst_, &QPushButton::clicked, this, [this] { model_.setCreating(true); });
    emptyColumn->addWidget(addFirst_, 0, Qt::AlignHCenter);
    emptyColumn->addStretch();
    body_->addWidget(empty);

    list_ = new SelectableList(
        50,
        [this](QPainter& painter, const QRect& rect, const QString& key, const QWidget* widget) {
            const EntryName name = EntryName(key);
            const auto it = model_.metadata().constFind(name);
            paintEntryRow(painter, rect, name, it == model_.metadata().constEnd() ? std::nullopt : std::optional(*it),
                          model_.copiedUntil().contains(name), widget);
        },
        body_);
    // Escape in the list returns focus to the search field, the reverse of Down in the search
    // field.
    list_->onEscape = [this] { search_->edit()->setFocus(Qt::OtherFocusReason); };
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this, &EntryListView::showContextMenu);
    connect(list_, &SelectableList::selectionRequested, this,
            [this](const QString& key) { model_.setSelection(EntryName(key)); });
    body_->addWidget(list_);
    column->addWidget(body_, 1);

    // The text is filled before textChanged is connected, so this first fill does not write the
    // same text back to the model.
    search_->edit()->setText(model_.searchText());
    connect(search_->edit(), &QLineEdit::textChanged, this, [this](const QString& text) { model_.setSearchText(text); });
    // Pressing Down with no selection selects the first filtered entry, so the list has a current
    // row. Focus moves only when the list page is showing, not the empty page.
    search_->onDownArrow = [this] {
        if (!model_.selection()) {
            const AppModel::Entries listed = model_.filteredEntries();
            if (!listed.isEmpty()) model_.setSelection(listed.first());
        }
        if (body_->currentWidget() == list_) list_->setFocus(Qt::OtherFocusReason);
    };
    connect(&model_, &AppModel::searchFocusTokenChanged, this, [this] {
        // A hidden view ignores the shortcut, so it cannot take focus away from whichever column
        // is visible.
        if (!isVisible()) return;
        search_->edit()->setFocus(Qt::ShortcutFocusReason);
        search_->edit()->selectAll();
    });

    // Each of these signals only schedules a sync; none updates a widget directly.
    for (auto signal : {&AppModel::entriesChanged, &AppModel::metadataChanged, &AppModel::sidebarChanged,
                        &AppModel::kindFilterChanged, &AppModel::searchTextChanged, &AppModel::selectionChanged,
                        &AppModel::copiedUntilChanged, &AppModel::sidebarVisibleChanged})
        connect(&model_, signal, this, &EntryListView::scheduleSync);
    sync();
}

void EntryListView::scheduleSync()
{
    // pending_ makes any later calls in the same turn no-ops. A direct sync() in between clears
    // the flag, so the queued call then does nothing rather than syncing twice.
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) sync();
    });
}

void EntryListView::sync()
{
    pending_ = false;
    showSidebar_->setVisible(!model_.sidebarVisible());
    showSidebarIndent_->changeSize(model_.sidebarVisible() ? 0 : 66, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // changeSize does not by itself re-lay out the row, so the header's layout is invalidated to
    // apply the new indent.
    if (QLayout* row = showSidebar_->parentWidget()->layout()) row->invalidate();
    // Compared first because setText on the same text would still reset the cursor and selection
    // and emit textChanged back into the model.
    if (search_->edit()->text() != model_.searchText()) search_->edit()->setText(model_.searchText());
    // A filter over fewer than two kinds could not narrow anything, so the button is hidden then.
    filter_->setVisible(model_.availableKinds().size() >= 2);
    filter_->setActive(!model_.kindFilter().isEmpty());

    // Every chip is torn down and rebuilt from the filter. Each widget is hidden now and deleted
    // later, so a chip or Clear button whose click led to this sync is not destroyed while its
    // handler may still be running.
    while (QLayoutItem* item = chipsRow_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const bool filtered = !model_.kindFilter().isEmpty();
    chips_->setVisible(filtered);
    chipsLine_->setVisible(filtered);
    if (filtered) {
        // The chips follow the order of allCases, not the order of the set, so they keep a stable
        // order as filters are toggled.
        for (EntryFilterKind kind : entryFilterKind::allCases) {
            if (!model_.kindFilter().contains(kind)) continue;
            chipsRow_->addWidget(new FilterChip(entryFilterKind::label(kind), [this, kind] {
                AppModel::KindSet kinds = model_.kindFilter();
                kinds.remove(kind);
                model_.setKindFilter(kinds);
            }, chips_));
        }
        auto* clear = new QPushButton(tr("Clear"), chips_);
        clear->setObjectName("textButton");
        clear->setFont(theme::font(theme::Font::secondary));
        clear->setContentsMargins(4, 0, 0, 0);
        connect(clear, &QPushButton::clicked, this, [this] { model_.setKindFilter({}); });
        chipsRow_->addSpacing(4);
        chipsRow_->addWidget(clear);
        chipsRow_->addStretch();
    }

    const AppModel::Entries listed = model_.filteredEntries();
    if (listed.isEmpty()) {
        // The message depends on why the list is empty: an empty vault also offers "Add the first
        // entry", while a search or filter with no hits shows only "No matches".
        const bool vaultEmpty = model_.entries().isEmpty();
        emptyText_->setText(vaultEmpty ? tr("The vault is empty") : tr("No matches"));
        addFirst_->setVisible(vaultEmpty);
        list_->setItems({});
        // Focus is checked before the page switch, because hiding the list takes its focus away.
        // Focus then moves to the search field so the keyboard is not left with nothing focused.
        const bool hadFocus = list_->hasFocus();
        body_->setCurrentIndex(0);
        if (hadFocus) search_->edit()->setFocus(Qt::OtherFocusReason);
    } else {
        QStringList keys;
        keys.reserve(listed.size());
        for (const EntryName& name : listed) keys << name.value();
        list_->setItems(keys);
        body_->setCurrentWidget(list_);
    }
    // Set after the items, so the selected key is looked up among the rows just listed; a
    // selection that was filtered out matches no row.
    list_->setSelectedKey(model_.selection() ? std::optional(model_.selection()->value()) : std::nullopt);
}

void EntryListView::showContextMenu(const QPoint& position)
{
    // A right click outside any row opens no menu.
    const QModelIndex index = list_->indexAt(position);
    if (!index.isValid()) return;
    const EntryName entry = EntryName(index.data().toString());
    // The menu lives on the stack, and exec blocks until it closes. Each action captures the entry
    // by value, so it acts on the row that was clicked.
    QMenu menu(this);
    connect(menu.addAction(tr("Copy Secret")), &QAction::triggered, this, [this, entry] { model_.copyAnnounced(entry); });
    connect(menu.addAction(tr("Reveal Secret")), &QAction::triggered, this, [this, entry] { revealFromList(entry); });
    menu.addSeparator();
    connect(menu.addAction(tr("Move to Trash")), &QAction::triggered, this, [this, entry] { model_.trash(entry); });
    menu.exec(list_->viewport()->mapToGlobal(position));
}

void EntryListView::revealFromList(const EntryName& entry)
{
    // The reveal answers later through a callback, by which time the view may be gone; the
    // QPointer turns that into a plain return.
    QPointer<EntryListView> self(this);
    model_.reveal(entry, [self, entry] {
        // Refused or failed, the model has said so; shown in the detail, it needs nothing more.
        if (!self || !self->isVisible() || !self->model_.revealed().contains(entry)) return;
        // The selected entry's reveal already shows in the detail column, unless a new entry is
        // being created there instead.
        if (self->model_.selection() == entry && !self->model_.creating()) return;
        // Only one popup is kept at a time: any earlier one is closed before the new one replaces
        // popup_.
        if (self->popup_) self->popup_->close();
        SelectableList* list = self->list_;
        const qsizetype index = list->items().indexOf(entry.value());
        // If the entry is no longer listed, the popup anchors to a zero-high strip at the top of
        // the viewport; otherwise the row is scrolled into view first and its rectangle is used.
        QRect row(list->viewport()->rect().topLeft(), QSize(list->viewport()->width(), 0));
        if (index >= 0) {
            const QModelIndex at = list->model()->index(int(index), 0);
            list->scrollTo(at);
            row = list->visualRect(at);
        }
        self->popup_ = new RevealPopup(self->model_, entry, self);
        // The row is in viewport coordinates, so its corner is mapped to global coordinates for
        // the popup.
        self->popup_->showBeside(QRect(list->viewport()->mapToGlobal(row.topLeft()), row.size()));
    });
}

}  // namespace vemra::views
