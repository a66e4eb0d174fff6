/*
 * Puts together the app's main window: a stack shows a busy spinner, the setup flow or a
 * three-column split view, depending on the model's state. Draggable dividers store column widths
 * in ViewSettings, and the split view turns those stored widths into the widths it shows.
 * MainWindow and MainSplitView each listen to model signals through scheduleSync, which merges a
 * burst of signals into a single sync on the next event-loop turn. sync reads the model, creates
 * or drops panes and overlays, then lays them out. The menu bar registers every action in
 * actions_, and an application-wide event filter lets those shortcuts win over text fields.
 * TrayMenu adds a tray icon with a themed popup and a context menu.
 */
#include "MainWindow.h"

#include "Controls.h"
#include "EntryListView.h"
#include "SidebarView.h"
#include "Strings.h"
#include "Theme.h"
#include "activity/AuditDetailView.h"
#include "activity/AuditListView.h"
#include "activity/CommandPalette.h"
#include "activity/PopoverView.h"
#include "activity/TrashDetailView.h"
#include "activity/TrashListView.h"
#include "app/AppModel.h"
#include "core/Environment.h"
#include "entry/EntryDetailView.h"
#include "entry/NewEntryView.h"
#include "onboarding/OnboardingView.h"
#include "settings/SettingsView.h"
#include "import/ImportDetailView.h"
#include "import/ImportListView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vemra::views {

namespace {

// The placeholder at index 0 of the detail stack. Its lock label is left empty here; sync finds it
// by the name "lockSymbol" and gives it a pixmap in the current theme's colour.
QWidget* emptyDetail(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName("surface");
    page->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch();
    auto* lock = new QLabel(page);
    lock->setObjectName("lockSymbol");
    lock->setAlignment(Qt::AlignCenter);
    column->addWidget(lock);
    QLabel* text = plainLabel(QObject::tr("Select an entry"), theme::Font::body, "secondary", page);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* hints = new QWidget(page);
    auto* row = new QHBoxLayout(hints);
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(14);
    row->addStretch();
    // Stretches on both sides keep the four shortcut hints centred under the text.
    for (auto [keys, label] : {std::pair{strings::newEntryKeys(), "new"}, {strings::copyKeys(), "copy"},
                               {strings::revealKeys(), "reveal"}, {strings::paletteKeys(), "palette"}})
        row->addWidget(new ShortcutHint(keys, QObject::tr(label), hints));
    row->addStretch();
    column->addWidget(hints);
    column->addStretch();
    return page;
}

}  // namespace

// --- divider -------------------------------------------------------------

ColumnDivider::ColumnDivider(ViewSettings& settings, QString key, ViewSettings::Range range, QWidget* parent)
    : QWidget(parent), settings_(settings), key_(std::move(key)), range_(range)
{
    // A 7 px grip with the line drawn at x = 3, so 3 px of grip lie on each side of the line.
    setFixedWidth(7);
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ColumnDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(3, 0, 1, height()), theme::color(theme::Color::border, this));
}

void ColumnDivider::mousePressEvent(QMouseEvent* event)
{
    // Global coordinates are used because the divider itself moves during a drag, so positions
    // local to it would drift.
    pressX_ = event->globalPosition().x();
    event->accept();
}

void ColumnDivider::mouseMoveEvent(QMouseEvent* event)
{
    const double translation = event->globalPosition().x() - pressX_;
    // Until the pointer has moved at least 1 px, nothing changes, so a plain click leaves the
    // width alone; startWidth_ is empty between drags.
    if (!startWidth_ && std::abs(translation) < 1) return;
    // Starting from the shown width means a squeezed column grows from what the user sees: stored
    // 320, shown 250, drag +20 gives 270, not 340.
    if (!startWidth_) startWidth_ = shownWidth ? shownWidth() : settings_.width(key_, range_);
    // Clamped to the range on every move; with a range of 200 to 400, a start of 380 and a drag of
    // +50 give 400.
    const double width = std::min(range_.upper, std::max(range_.lower, *startWidth_ + translation));
    settings_.setWidth(key_, width);
    if (onWidth) onWidth(width);
}

// Clearing the start width makes the next press measure afresh and need the 1 px threshold again.
void ColumnDivider::mouseReleaseEvent(QMouseEvent*) { startWidth_.reset(); }

// --- split view ------------------------------------------------------------

MainSplitView::MainSplitView(AppModel& model, ViewSettings& settings, QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings)
{
    setObjectName("surface");
    setAttribute(Qt::WA_StyledBackground);
    sidebar_ = new SidebarView(model, settings, this);
    sidebarDivider_ = new ColumnDivider(settings, ViewSettings::sidebarWidthKey, ViewSettings::sidebarRange, this);
    // The middle stack's order is fixed: 0 entries, 1 trash, 2 audit, 3 import. sync picks pages
    // by these indices.
    middle_ = new QStackedWidget(this);
    entryList_ = new EntryListView(model, middle_);
    middle_->addWidget(entryList_);
    trashList_ = new TrashListView(model, middle_);
    middle_->addWidget(trashList_);
    auditList_ = new AuditListView(model, middle_);
    middle_->addWidget(auditList_);
    importList_ = new ImportListView(model, middle_);
    middle_->addWidget(importList_);
    listDivider_ = new ColumnDivider(settings, ViewSettings::listWidthKey, ViewSettings::listRange, this);
    detail_ = new QStackedWidget(this);
    detail_->setObjectName("detail");
    // Index 0 must stay the placeholder: sync falls back to it and looks up the lock label through
    // widget(0).
    detail_->addWidget(emptyDetail(detail_));
    importDetail_ = new ImportDetailView(model, detail_);
    detail_->addWidget(importDetail_);
    auditDetail_ = new AuditDetailView(model, detail_);
    detail_->addWidget(auditDetail_);
    trashDetail_ = new TrashDetailView(model, detail_);
    detail_->addWidget(trashDetail_);
    // A drag only needs new geometry, so the dividers call layoutColumns directly and skip a full
    // sync.
    sidebarDivider_->onWidth = [this](double) { layoutColumns(); };
    listDivider_->onWidth = [this](double) { layoutColumns(); };
    sidebarDivider_->shownWidth = [this] { return double(sidebar_->width()); };
    listDivider_->shownWidth = [this] { return double(middle_->width()); };
    // The dividers lie over the columns' edges, so they take only 1 px of the row.
    sidebarDivider_->raise();
    listDivider_->raise();

    // Any of these four signals schedules one merged sync.
    for (auto signal : {&AppModel::sidebarVisibleChanged, &AppModel::sidebarChanged, &AppModel::creatingChanged,
                        &AppModel::selectionChanged})
        connect(&model_, signal, this, &MainSplitView::scheduleSync);
    // Synced at once, so the first show already has the right pages.
    sync();
}

void MainSplitView::scheduleSync()
{
    // Several signals in one turn queue only one zero-delay timer. The lambda checks pending_
    // because a direct sync() in between clears it, which turns the queued call into a no-op.
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) sync();
    });
}

void MainSplitView::sync()
{
    pending_ = false;
    const bool visible = model_.sidebarVisible();
    sidebar_->setVisible(visible);
    sidebarDivider_->setVisible(visible);
    // With no sidebar item, the view behaves as for the "all" item and shows the entry list.
    const auto item = model_.sidebar();
    const auto kind = item ? item->kind : SidebarItem::Kind::all;
    middle_->setCurrentIndex(kind == SidebarItem::Kind::trash      ? 1
                             : kind == SidebarItem::Kind::audit    ? 2
                             : kind == SidebarItem::Kind::importer ? 3
                                                                   : 0);
    std::optional<QString> pane;  // "" for the new-entry form, else the entry's name
    // Creating takes precedence over the selection. A selection opens a pane only while the entry
    // list is the page shown.
    if (model_.creating()) pane = QString();
    else if (kind != SidebarItem::Kind::importer && kind != SidebarItem::Kind::audit && kind != SidebarItem::Kind::trash &&
             model_.selection())
        pane = model_.selection()->value();
    // The same key keeps the current pane; selecting another entry, or leaving and reopening the
    // form, builds a new one.
    if (pane != paneKey_) {
        // A fresh pane for every entry and every opening of the form.
        if (paneView_) {
            // Taken out of the stack and hidden now, then deleted once the current event handling
            // is over.
            detail_->removeWidget(paneView_);
            paneView_->hide();
            paneView_->deleteLater();
            paneView_ = nullptr;
        }
        paneKey_ = pane;
        // The empty key means the new-entry form; any other key means the detail of the current
        // selection.
        if (pane && pane->isEmpty()) paneView_ = new NewEntryView(model_, userHomeFolder(), detail_);
        else if (pane) paneView_ = new EntryDetailView(model_, *model_.selection(), detail_);
        if (paneView_) detail_->addWidget(paneView_);
    }
    // An entry pane takes precedence over the trash, audit and import details; with no pane, the
    // detail page follows the sidebar kind, and other kinds show the placeholder.
    if (paneView_) detail_->setCurrentWidget(paneView_);
    else if (kind == SidebarItem::Kind::audit) detail_->setCurrentWidget(auditDetail_);
    else if (kind == SidebarItem::Kind::trash) detail_->setCurrentWidget(trashDetail_);
    else if (kind == SidebarItem::Kind::importer) detail_->setCurrentWidget(importDetail_);
    else detail_->setCurrentIndex(0);
    // Set on every sync, so after applyTheme calls sync the lock is redrawn in the new colour and
    // at the screen's pixel ratio.
    if (auto* lock = detail_->widget(0)->findChild<QLabel*>("lockSymbol"))
        lock->setPixmap(theme::symbol(QStringLiteral("lock"), theme::color(theme::Color::textTertiary, this), 30,
                                      devicePixelRatioF()));
    // Laid out last, because the sidebar may have been shown or hidden above.
    layoutColumns();
}

void MainSplitView::resizeEvent(QResizeEvent* event)
{
    // The base handler runs first so that width() and height() already hold the new size.
    QWidget::resizeEvent(event);
    layoutColumns();
}

// Worked example with the sidebar visible, width 880, sidebar 220, list 320 and a least list width
// of 260: lacking = 221 + 320 + 1 + 400 − 880 = 62. The list gives min(62, 60) = 60, leaving 260,
// and the sidebar gives the last 2. The detail then gets 880 − 219 − 260 − 1 = 400.
MainSplitView::Columns MainSplitView::columns(int width, int sidebar, int list, bool sidebarVisible)
{
    if (!sidebarVisible) sidebar = 0;
    // The +1 terms count the 1 px line after each column; the sidebar's line counts only when the
    // sidebar is shown. A negative value means there is room to spare.
    int lacking = (sidebarVisible ? sidebar + 1 : 0) + list + 1 + detailRoom - width;
    const auto giveWay = [&lacking](int& column, double least) {
        // The clamp keeps what a column gives between 0 and its width above its least; a column
        // already under its least gives nothing rather than growing.
        const int given = std::clamp(lacking, 0, std::max(0, column - int(least)));
        column -= given;
        lacking -= given;
    };
    giveWay(list, ViewSettings::listRange.lower);
    if (sidebarVisible) giveWay(sidebar, ViewSettings::sidebarRange.lower);
    // The detail takes whatever is left, never below 0. It can end up narrower than detailRoom
    // once both other columns are at their least.
    return {sidebar, list, std::max(0, width - (sidebarVisible ? sidebar + 1 : 0) - list - 1)};
}

void MainSplitView::layoutColumns()
{
    // The stored widths go through columns(), so a narrow window squeezes the columns without
    // changing the stored values.
    const int h = height();
    const Columns c = columns(width(), int(settings_.width(ViewSettings::sidebarWidthKey, ViewSettings::sidebarRange)),
                              int(settings_.width(ViewSettings::listWidthKey, ViewSettings::listRange)),
                              model_.sidebarVisible());
    int x = 0;
    if (model_.sidebarVisible()) {
        sidebar_->setGeometry(0, 0, c.sidebar, h);
        // The grip starts 3 px left of the gap at x = c.sidebar, so its painted line at local x =
        // 3 falls exactly on the gap.
        sidebarDivider_->setGeometry(c.sidebar - 3, 0, 7, h);
        x = c.sidebar + 1;
    }
    // With the sidebar hidden, x stays 0 and the list starts at the left edge.
    middle_->setGeometry(x, 0, c.list, h);
    listDivider_->setGeometry(x + c.list - 3, 0, 7, h);
    x += c.list + 1;
    detail_->setGeometry(x, 0, c.detail, h);
    // Raised again so the grips stay above the column edges they overlap.
    sidebarDivider_->raise();
    listDivider_->raise();
}

// --- main window -----------------------------------------------------------

MainWindow::MainWindow(AppModel& model, QWidget* parent)
    : QMainWindow(parent), model_(model), settings_(model.isDryRun())
{
    // A dry run gets its own title, so it can't be mistaken for the real app.
    setWindowTitle(model_.isDryRun() ? strings::rehearsalWindowTitle() : QStringLiteral("Vemra"));
    setMinimumSize(minimumWindowSize);
    resize(startSize);
    setWindowIcon(theme::icon(QStringLiteral("lock.fill"), QColor(0x5E6AD2), 64));
    // Styled before the panes exist, so each is polished once, when first shown.
    setTheme(palette().color(QPalette::Window).lightness() < 128);

    auto* root = new QWidget(this);
    root->setObjectName("surface");
    root->setAttribute(Qt::WA_StyledBackground);
    auto* stack = new QVBoxLayout(root);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The banner exists only in a dry run, and sync shows it only in the ready state.
    if (model_.isDryRun()) {
        rehearsalBanner_ = plainLabel(strings::rehearsalBanner(), theme::Font::secondary, "rehearsalBanner", root);
        rehearsalBanner_->setAlignment(Qt::AlignCenter);
        rehearsalBanner_->setWordWrap(true);
        stack->addWidget(rehearsalBanner_);
    }
    content_ = new QStackedWidget(root);
    stack->addWidget(content_);

    loading_ = new QWidget(content_);
    auto* spinnerColumn = new QVBoxLayout(loading_);
    auto* spinner = new QProgressBar(loading_);
    // A range of 0 to 0 turns QProgressBar into an indeterminate busy bar.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    spinnerColumn->addWidget(spinner, 0, Qt::AlignCenter);
    content_->addWidget(loading_);
    // The content stack holds loading at 0 and the split view at 1; the setup view is added later,
    // only when it is needed.
    split_ = new MainSplitView(model_, settings_, content_);
    content_->addWidget(split_);
    setCentralWidget(root);

    // The toast is a child of root rather than of a layout, so it floats over the panes and
    // placeOverlays positions it.
    toast_ = new ToastView(model_, true, root);

    buildMenus();
    // The filter sees every key in the app, so shortcut overrides can be handled in eventFilter;
    // the destructor removes it.
    qApp->installEventFilter(this);
    for (auto signal : {&AppModel::stateChanged, &AppModel::paletteShownChanged, &AppModel::selectionChanged,
                        &AppModel::sidebarVisibleChanged})
        connect(&model_, signal, this, &MainWindow::scheduleSync);
    sync();
}

// qApp outlives the window, so the filter has to be removed here.
MainWindow::~MainWindow() { qApp->removeEventFilter(this); }

// Matches either the visible text or the object name. The sidebar action's text switches between
// "Hide" and "Show", so it is found by its fixed name "toggleSidebar".
QAction* MainWindow::action(const QString& title) const
{
    for (QAction* a : actions_)
        if (a->text() == title || a->objectName() == title) return a;
    return nullptr;
}

void MainWindow::buildMenus()
{
    // Every action is registered in actions_, which both action() and eventFilter read.
    // ApplicationShortcut keeps shortcuts live while any window of the app is active.
    auto add = [this](QMenu* menu, const QString& title, const QKeySequence& keys, auto handler) {
        QAction* a = menu->addAction(title);
        a->setObjectName(title);
        if (!keys.isEmpty()) a->setShortcut(keys);
        a->setShortcutContext(Qt::ApplicationShortcut);
        connect(a, &QAction::triggered, this, handler);
        actions_ << a;
        return a;
    };
    QMenu* app = menuBar()->addMenu(QStringLiteral("Vemra"));
    // No updater on Linux: the item is shown and stays disabled.
    add(app, tr("Check for Updates…"), {}, [] {})->setEnabled(false);
    add(app, tr("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { openSettings(); });
    app->addSeparator();
    add(app, tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [] { QApplication::quit(); });

    QMenu* file = menuBar()->addMenu(tr("File"));
    add(file, tr("New Entry"), QKeySequence(Qt::CTRL | Qt::Key_N), [this] { model_.setCreating(true); });
    file->addSeparator();
    // Each press increments the token, so pressing Find twice still counts as a change.
    add(file, tr("Find"), QKeySequence(Qt::CTRL | Qt::Key_F),
        [this] { model_.setSearchFocusToken(model_.searchFocusToken() + 1); });
    add(file, tr("Command Palette"), QKeySequence(Qt::CTRL | Qt::Key_K),
        [this] { model_.setPaletteShown(!model_.paletteShown()); });
    add(file, tr("Refresh"), QKeySequence(Qt::CTRL | Qt::Key_R), [this] { model_.refresh(); });

    QMenu* view = menuBar()->addMenu(tr("View"));
    sidebarAction_ = add(view, tr("Hide Sidebar"), QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S),
                         [this] { model_.setSidebarVisible(!model_.sidebarVisible()); });
    // Renamed after add(), because the title set by add() stops matching once the text switches to
    // "Show Sidebar".
    sidebarAction_->setObjectName(QStringLiteral("toggleSidebar"));

    QMenu* entry = menuBar()->addMenu(tr("Entry"));
    // The selection is read when the action runs, not when it was chosen.
    add(entry, tr("Copy Secret"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] {
        // With no selection, the entry actions do nothing; sync also disables them then.
        if (const auto s = model_.selection()) model_.copy(*s);
    });
    add(entry, tr("Reveal Secret"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), [this] {
        if (const auto s = model_.selection()) model_.reveal(*s);
    });
    entry->addSeparator();
    // Ctrl+Backspace is excluded in eventFilter, so inside a text field the key goes to the field
    // instead of this action.
    add(entry, tr("Move to Trash"), QKeySequence(Qt::CTRL | Qt::Key_Backspace), [this] {
        if (const auto s = model_.selection()) model_.trash(*s);
    });

    QMenu* help = menuBar()->addMenu(tr("Help"));
    add(help, tr("Try the Setup (Dry Run)"), {}, [] { AppModel::launchDryRun(); });
}

void MainWindow::scheduleSync()
{
    // The same merging as in MainSplitView::scheduleSync.
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) sync();
    });
}

void MainWindow::sync()
{
    pending_ = false;
    switch (model_.state().kind) {
    case AppModel::State::Kind::loading: content_->setCurrentWidget(loading_); break;
    case AppModel::State::Kind::needsSetup:
        // The setup view is created only when the state first needs it.
        if (!onboarding_) {
            onboarding_ = new OnboardingView(model_, content_);
            content_->addWidget(onboarding_);
        }
        content_->setCurrentWidget(onboarding_);
        break;
    case AppModel::State::Kind::ready: content_->setCurrentWidget(split_); break;
    }
    // The setup's card carries a badge of its own.
    if (rehearsalBanner_) rehearsalBanner_->setVisible(model_.state().kind == AppModel::State::Kind::ready);
    // When the state leaves needsSetup, the setup view is removed and deleted, so a later
    // needsSetup builds a fresh one.
    if (onboarding_ && model_.state().kind != AppModel::State::Kind::needsSetup) {
        content_->removeWidget(onboarding_);
        onboarding_->deleteLater();
        onboarding_ = nullptr;
        // A rehearsal's window had its card's size; the main window opens as it starts.
        setMinimumSize(minimumWindowSize);
        // expandedTo only grows the window: 900×600 becomes 1100×680, and 1200×600 becomes
        // 1200×680.
        if (model_.isDryRun()) resize(size().expandedTo(startSize));
    }
    sidebarAction_->setText(model_.sidebarVisible() ? tr("Hide Sidebar") : tr("Show Sidebar"));
    const bool selected = model_.selection().has_value();
    // Looked up by translated title, which matches the text add() gave these three actions.
    for (const char* title : {"Copy Secret", "Reveal Secret", "Move to Trash"}) action(tr(title))->setEnabled(selected);
    // The palette is made afresh at each opening, so it starts empty.
    if (model_.paletteShown() && !palette_) {
        // The focus is stored so it can be restored on close. QPointer becomes null if that widget
        // is deleted in the meantime.
        focusBeforePalette_ = QApplication::focusWidget();
        palette_ = new CommandPalette(model_, centralWidget());
        palette_->show();
    } else if (!model_.paletteShown() && palette_) {
        palette_->hide();
        palette_->deleteLater();
        palette_ = nullptr;
        // Focus goes back only when the window is active, so an inactive window doesn't take
        // focus.
        if (focusBeforePalette_ && isActiveWindow()) focusBeforePalette_->setFocus(Qt::OtherFocusReason);
    }
    // Overlays are placed after every sync, because the palette may just have been created.
    placeOverlays();
}

void MainWindow::placeOverlays()
{
    QWidget* root = centralWidget();
    if (palette_) {
        // The palette covers the whole central widget and is raised above the panes.
        palette_->setGeometry(root->rect());
        palette_->raise();
    }
    toast_->sync();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeOverlays();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // A system light/dark switch arrives as a PaletteChange. The flag skips the PaletteChange that
    // setTheme's own setPalette sends, which would otherwise loop.
    if (event->type() == QEvent::PaletteChange && !themeApplying_)
        applyTheme(palette().color(QPalette::Window).lightness() < 128);
}

void MainWindow::setTheme(bool dark)
{
    // The flag spans setPalette and setStyleSheet, which may both send PaletteChange back to
    // changeEvent.
    themeApplying_ = true;
    setProperty(theme::darkProperty, dark);
    setPalette(theme::palette(dark));
    setStyleSheet(theme::styleSheet(dark));
    themeApplying_ = false;
}

void MainWindow::applyTheme(bool dark)
{
    setTheme(dark);
    if (split_) {
        // The sidebar is rebuilt so its rows draw in the new colours. The sync then recolours the
        // lock symbol.
        split_->sidebar()->rebuild();
        split_->sync();
    }
    update();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Text fields claim Ctrl+K (and other keys) under some key schemes; our
    // own shortcuts win while this window is active.
    if (event->type() == QEvent::ShortcutOverride && isActiveWindow()) {
        // Ignoring the override and filtering the event out keeps the focused widget from claiming
        // the key, so the matching action's shortcut fires. Disabled actions and actions without a
        // shortcut are skipped, so they never take a key away from a widget.
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (QAction* a : actions_) {
            if (a->isEnabled() && !a->shortcut().isEmpty() && a->shortcut() == pressed &&
                a->shortcut() != QKeySequence(Qt::CTRL | Qt::Key_Backspace)) {
                event->ignore();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::bringForward()
{
    // raise and activateWindow bring the window to the front after show.
    show();
    raise();
    activateWindow();
}

void MainWindow::openSettings()
{
    // WA_DeleteOnClose deletes the window when it closes and the QPointer becomes null, so the
    // next call builds a new one.
    if (!settingsWindow_) {
        auto* window = new SettingsView(model_, settings_);
        window->setAttribute(Qt::WA_DeleteOnClose);
        // The settings window has no parent, so it gets the theme's palette, stylesheet and dark
        // flag copied rather than inherited.
        window->setPalette(palette());
        window->setStyleSheet(styleSheet());
        window->setProperty(theme::darkProperty, property(theme::darkProperty));
        settingsWindow_ = window;
        window->openOver(this);
        return;
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

// --- tray --------------------------------------------------------------------

TrayMenu::TrayMenu(AppModel& model, MainWindow& window, QObject* parent)
    : QObject(parent), model_(model), window_(window), icon_(new QSystemTrayIcon(this))
{
    // The icon colour is chosen once, from the window's theme at construction.
    icon_->setIcon(theme::icon(QStringLiteral("lock.fill"), theme::isDark(&window) ? QColor(Qt::white) : QColor(Qt::black), 22));
    icon_->setToolTip(QStringLiteral("Vemra"));

    // A parentless Qt::Popup, themed by copying from the window and deleted in the destructor.
    // SetFixedSize makes it fit its content.
    popup_ = new QWidget(nullptr, Qt::Popup);
    popup_->setPalette(window.palette());
    popup_->setStyleSheet(window.styleSheet());
    popup_->setProperty(theme::darkProperty, window.property(theme::darkProperty));
    auto* column = new QVBoxLayout(popup_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSizeConstraint(QLayout::SetFixedSize);
    // Choosing to open from the popover first hides the popup, then brings the window forward.
    column->addWidget(new PopoverView(model_, [this] {
        popup_->hide();
        window_.bringForward();
    }, popup_));
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Context) showPopup();  // the context menu has its own
    });
    addContextMenu();
    icon_->show();
}

TrayMenu::~TrayMenu()
{
    // The popup and the context menu have no QObject parent, so they are deleted here; icon_ is a
    // child of this object.
    delete popup_;
    delete contextMenu_;
}

void TrayMenu::addContextMenu()
{
    contextMenu_ = new QMenu;
    contextMenu_->setPalette(window_.palette());
    contextMenu_->setStyleSheet(window_.styleSheet());
    contextMenu_->setProperty(theme::darkProperty, window_.property(theme::darkProperty));
    connect(contextMenu_->addAction(tr("Open Vemra")), &QAction::triggered, this, [this] { window_.bringForward(); });
    connect(contextMenu_->addAction(tr("Quit Vemra")), &QAction::triggered, qApp, &QApplication::quit);
    icon_->setContextMenu(contextMenu_);
}

void TrayMenu::showPopup()
{
    QRect area = icon_->geometry();
    // When the icon's geometry is empty, the cursor position is used as the anchor.
    QPoint at = area.isEmpty() ? QCursor::pos() : area.bottomLeft();
    popup_->adjustSize();
    if (QScreen* screen = QGuiApplication::screenAt(at)) {
        const QRect available = screen->availableGeometry();
        // Only the right and bottom edges are clamped: with available.right() 1919 and a width of
        // 300, x = 1850 becomes 1619.
        at.setX(std::min(at.x(), available.right() - popup_->width()));
        at.setY(std::min(at.y(), available.bottom() - popup_->height()));
    }
    popup_->move(at);
    popup_->show();
}

}  // namespace vemra::views
