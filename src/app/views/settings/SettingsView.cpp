/*
 * Builds the settings window, with a fixed-width column of section rows on the left and, on the
 * right, a title above a scroll area whose content is replaced on every section change. The chosen
 * section is kept in ViewSettings: choose() writes it there, and rebuild() reads it back through
 * current(), reselects the rows, retitles the window and creates a new pane. openOver() remembers
 * the owner and calls place(), which fits the window to the available screen area and centres it
 * over the owner. place() runs once at once and once more after the event loop turns. Bare Escape
 * calls cancel() on an AgentSettings pane before closing, while the close shortcut only closes.
 */
#include "SettingsView.h"

#include "../Controls.h"
#include "../ToastView.h"
#include "../ViewSettings.h"
#include "../backup/TrustedPagesSheet.h"
#include "../backup/TrustedSettings.h"
#include "../backup/TrustedSetupSheet.h"
#include "AgentSettings.h"
#include "BackupSettings.h"
#include "GeneralSettings.h"
#include "SettingsRow.h"
#include "SettingsTexts.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vemra::views {

namespace S = SettingsTexts;

// Builds the widget tree once and ends with rebuild(), which must come after title_ and scroll_
// exist because it writes to both.
SettingsView::SettingsView(AppModel& model, ViewSettings& settings, QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings)
{
    setObjectName("surface");
    setAttribute(Qt::WA_StyledBackground);
    setWindowTitle(S::windowTitle);
    setMinimumSize(defaultSize);
    auto* window = new QHBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(0);

    // The window manager keeps its title bar, so nothing has to clear a
    // hidden one: the list and the title start a little below the top.
    auto* list = new QWidget(this);
    list->setObjectName("sidebar");
    list->setAttribute(Qt::WA_StyledBackground);
    list->setFixedWidth(180);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(10, 22, 10, 10);
    column->setSpacing(2);
    QLabel* caption = plainLabel(S::caption.toUpper(), theme::Font::label, "tertiary", list);
    QFont captionFont = caption->font();
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    caption->setFont(captionFont);
    caption->setContentsMargins(8, 0, 8, 6);
    column->addWidget(caption);
    // Each row captures its own section by value for choose(); rows are not kept in a member but
    // found again through findChildren.
    for (SettingsSection s : settingsSection::all())
        column->addWidget(new SettingsRow(s, false, [this, s] { choose(s); }, list));
    column->addStretch(1);
    window->addWidget(list);
    window->addWidget(line(Qt::Vertical, this));

    auto* right = new QWidget(this);
    auto* paneColumn = new QVBoxLayout(right);
    paneColumn->setContentsMargins(0, 0, 0, 0);
    paneColumn->setSpacing(0);
    title_ = new QLabel(right);
    title_->setTextFormat(Qt::PlainText);
    title_->setObjectName("settingsTitle");
    QFont titleFont = theme::font(theme::Font::body);
    // An 18-pixel size at 96 dpi turned into points: 18 × 72 / 96 = 13.5 pt.
    titleFont.setPointSizeF(18 * 72.0 / 96.0);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    // Padded by a holder: the style sheet owns a label's own margins.
    auto* titleBox = new QWidget(right);
    auto* titleRow = new QHBoxLayout(titleBox);
    titleRow->setContentsMargins(24, 18, 24, 16);
    titleRow->addWidget(title_);
    paneColumn->addWidget(titleBox);
    scroll_ = new QScrollArea(right);
    scroll_->setObjectName("settingsScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The second selector matches the widget placed inside the viewport, so both the area and the
    // holder set by rebuild() let the surface's background show through.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    paneColumn->addWidget(scroll_, 1);
    window->addWidget(right, 1);
    // What an action taken here says shows here, not in the window beneath.
    toast_ = new ToastView(model_, false, this);
    // The desktop's close key closes it as its close button does, finishing
    // what a pane was typing; Escape is the key that drops it.
    auto* closing = new QAction(this);
    // WindowShortcut lets the platform's close keys fire from whichever child of this window has
    // focus.
    closing->setShortcuts(QKeySequence::Close);
    closing->setShortcutContext(Qt::WindowShortcut);
    connect(closing, &QAction::triggered, this, &QWidget::close);
    addAction(closing);

    // The first build shows whatever section is already stored.
    rebuild();
}

SettingsSection SettingsView::current() const
{
    // An unset or unknown stored value maps to general without being rewritten; only choose()
    // stores a section.
    return settingsSection::fromRaw(settings_.settingsSection()).value_or(SettingsSection::general);
}

void SettingsView::choose(SettingsSection section)
{
    // Stored before rebuilding because rebuild() reads the section back through current().
    settings_.setSettingsSection(settingsSection::rawValue(section));
    rebuild();
}

SettingsRow* SettingsView::row(SettingsSection section) const
{
    // Linear search over every descendant row; returns nullptr when no row has that section.
    for (SettingsRow* r : findChildren<SettingsRow*>())
        if (r->section() == section) return r;
    return nullptr;
}

void SettingsView::openOver(const QWidget* owner)
{
    // owner_ is a QPointer, so an owner destroyed later reads as null and place() centres on the
    // primary screen's area instead.
    owner_ = owner;
    // Each opening starts again from defaultSize, dropping any size the window was left at.
    resize(defaultSize);
    place();
    show();
    // The frame the window system gave it is known now, or soon after.
    QTimer::singleShot(0, this, &SettingsView::place);
    raise();
    activateWindow();
}

void SettingsView::place()
{
    // Screen choice order: the screen under the owner's frame centre, else the owner's own screen,
    // else the primary screen; with none at all the window is not moved.
    const QRect ownerFrame = owner_ ? owner_->frameGeometry() : QRect();
    QScreen* screen = owner_ ? QGuiApplication::screenAt(ownerFrame.center()) : nullptr;
    if (!screen && owner_) screen = owner_->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const auto frameOf = [](const QWidget* w) {
        const QRect outer = w->frameGeometry(), inner = w->geometry();
        // Inclusive right and bottom edges subtract cleanly: outer (0,0)-(779,629) with inner
        // (10,30)-(769,619) gives margins 10, 30, 10, 10.
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    };
    // Before the window system has framed it, its frame will be as the owner's.
    QMargins frame = frameOf(this);
    // A null QMargins means all four are zero, as they are before the window system has added a
    // frame.
    if (frame.isNull() && owner_) frame = frameOf(owner_);
    const QSize room = area.size().shrunkBy(frame);
    // With a 1024×600 area and frame margins 10, 30, 10, 10, room is 1004×560, so the minimum
    // becomes 760×560 and the window is resized to 760×560.
    setMinimumSize(defaultSize.boundedTo(room));
    resize(size().boundedTo(room).expandedTo(minimumSize()));
    // Centred over the window it was opened from, then moved into the area.
    QRect placed(QPoint(), size().grownBy(frame));
    placed.moveCenter(owner_ ? ownerFrame.center() : area.center());
    // The std::max keeps clamp's upper bound at or above its lower one, so a window wider than the
    // area is pinned to the left edge. For an area from 0 to 1279 and a width of 780 the bound is
    // 500, so a centre at x 1200 gives a left of 810, which is clamped to 500.
    placed.moveLeft(std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() + 1 - placed.width())));
    placed.moveTop(std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height())));
    // For a top-level widget move() sets the frame's top-left corner, which matches placed
    // including the frame margins.
    move(placed.topLeft());
}

void SettingsView::keyPressEvent(QKeyEvent* event)
{
    // Only Escape without modifiers is handled here; any other key or combination goes to the base
    // handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (auto* agents = qobject_cast<AgentSettings*>(pane_)) agents->cancel();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SettingsView::focusNextPrevChild(bool next)
{
    // The layout-order walk is tried first, and the default focus chain is used only when it
    // returns false.
    return moveFocusInLayoutOrder(this, next) || QWidget::focusNextPrevChild(next);
}

void SettingsView::rebuild()
{
    const SettingsSection section = current();
    // Exactly the row for the current section is shown as selected.
    for (SettingsRow* r : findChildren<SettingsRow*>()) r->setSelected(r->section() == section);
    title_->setText(settingsSection::title(section));

    // The old pane goes with its sheets and half-typed fields.
    auto* holder = new QWidget;
    auto* padding = new QVBoxLayout(holder);
    padding->setContentsMargins(24, 0, 24, 24);
    padding->setSpacing(0);
    switch (section) {
    case SettingsSection::general: pane_ = new GeneralSettings(model_, holder); break;
    case SettingsSection::backup: pane_ = new BackupSettings(model_, holder); break;
    case SettingsSection::trusted: pane_ = new TrustedSettings(model_, holder); break;
    case SettingsSection::agents: pane_ = new AgentSettings(model_, holder); break;
    }
    padding->addWidget(pane_);
    padding->addStretch(1);
    // takeWidget() hands back the old holder, which is deleted along with the old pane. On the
    // first build it returns null, and deleting null does nothing.
    delete scroll_->takeWidget();
    scroll_->setWidget(holder);
}

}  // namespace vemra::views
