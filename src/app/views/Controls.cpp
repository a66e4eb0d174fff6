/*
 * Builds the app's shared small widgets and helpers: themed buttons, drop-downs and pop-up menus,
 * plain labels, rules, a scrolling reading column, a confirmation box, and keyboard focus that
 * follows the layouts. Menu buttons call their items callback on each click and pass the result to
 * popUpMenu, which runs a menu built on the stack until it closes. The focus helpers walk the
 * layout tree under a root rather than the widget focus chain, so Tab order matches what is on
 * screen. They fall back to the window's chain only to leave the root.
 */
#include "Controls.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QFrame>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace vemra::views {

// Takes no focus by default, so a click leaves the focus where it was. The help text doubles as
// tooltip and accessible name. WA_Hover makes Qt repaint on pointer enter and leave, which the
// hover tint in paintEvent needs.
IconButton::IconButton(QString symbol, const QString& help, theme::Color tint, QWidget* parent)
    : QPushButton(parent), symbol_(std::move(symbol)), tint_(tint)
{
    setObjectName("iconButton");
    setFixedSize(24, 24);
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void IconButton::setSymbol(const QString& symbol)
{
    symbol_ = symbol;
    update();
}

void IconButton::setActive(bool active)
{
    active_ = active;
    // The dynamic property is visible to the style sheet. Unpolish and polish make the style
    // re-read it, because Qt does not reapply property selectors by itself.
    setProperty("active", active);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void IconButton::setConcealed(bool concealed)
{
    concealed_ = concealed;
    update();
}

bool IconButton::event(QEvent* event)
{
    // Focus changes repaint because a concealed button shows only while focused, and the focus
    // ring depends on the focus too.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
    return QPushButton::event(event);
}

void IconButton::paintEvent(QPaintEvent* event)
{
    // A concealed button paints nothing, not even its background, unless it has the focus.
    if (concealed_ && !hasFocus()) return;
    QPushButton::paintEvent(event);
    QPainter painter(this);
    if (theme::showsFocusRing(this)) theme::paintFocusRing(painter, this, rect(), 5);
    // Active takes precedence over hover, and hover over the button's own tint.
    const QColor tint = active_ ? theme::color(theme::Color::accent, this)
                        : underMouse() ? theme::color(theme::Color::textPrimary, this)
                                       : theme::color(tint_, this);
    const QPixmap image = theme::symbol(symbol_, tint, 14, devicePixelRatioF());
    // Centres the 14 px symbol: on the 24 × 24 button it lands at (5, 5).
    painter.drawPixmap(QPoint((width() - 14) / 2, (height() - 14) / 2), image);
}

IconMenuButton::IconMenuButton(QString symbol, const QString& help, QWidget* parent)
    : IconButton(std::move(symbol), help, theme::Color::textSecondary, parent)
{
    // The menu is rebuilt from items on every click; an unset items callback gives an empty menu.
    QObject::connect(this, &QPushButton::clicked, this, [this] { popUpMenu(this, items ? items() : std::vector<MenuItem>{}); });
}

void popUpMenu(QWidget* anchor, const std::vector<MenuItem>& items)
{
    // exec runs a nested event loop until the menu closes. The QMenu is destroyed when this
    // function returns, and triggered actions run while it is still open.
    QMenu menu(anchor);
    menu.setMinimumWidth(anchor->width());
    for (const MenuItem& item : items) {
        if (item.isDivider) {
            menu.addSeparator();
            continue;
        }
        // Titles are plain text: a "&" is shown, never read as a mnemonic.
        QAction* action = menu.addAction(QString(item.title).replace(u'&', QStringLiteral("&&")));
        if (!item.symbol.isEmpty())
            action->setIcon(theme::icon(item.symbol, theme::color(theme::Color::textSecondary, anchor), 14));
        // Every item is checkable so that a checked one shows its mark; an unchecked one shows
        // none.
        action->setCheckable(true);
        action->setChecked(item.checked);
        // The callable is copied into the handler, so it outlives the items vector; an empty
        // callable does nothing.
        QObject::connect(action, &QAction::triggered, anchor, [f = item.action] {
            if (f) f();
        });
    }
    // Placed at the anchor's bottom-left corner, 4 px lower, mapped to screen coordinates.
    menu.exec(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
}

DropdownMenu::DropdownMenu(QWidget* parent) : QPushButton(parent)
{
    setObjectName("dropdown");
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFont(theme::font(theme::Font::body));
    setAttribute(Qt::WA_Hover);
    // Like IconMenuButton, builds the menu fresh from items on each click. WA_Hover drives the
    // hover fill in paintEvent.
    QObject::connect(this, &QPushButton::clicked, this, [this] { popUpMenu(this, items ? items() : std::vector<MenuItem>{}); });
}

namespace {
// The drop-down's paint: padding, its symbol, the text, a gap, the chevron, padding.
constexpr int dropdownPadding = 10, dropdownSymbol = 14 + 8, dropdownGap = 8, dropdownChevron = 10;
}  // namespace

void DropdownMenu::setValue(const QString& text, const QString& symbol, bool placeholder)
{
    text_ = text;
    symbol_ = symbol;
    placeholder_ = placeholder;
    setAccessibleName(text);
    // The width hint depends on the text and the symbol, so the layout is told to ask for it
    // again.
    updateGeometry();
    update();
}

// With a symbol the text starts at 10 + 22 = 32 px; without one, at 10.
int DropdownMenu::textLeft() const { return dropdownPadding + (symbol_.isEmpty() ? 0 : dropdownSymbol); }

QSize DropdownMenu::sizeHint() const
{
    // Width is the text start, plus the text's advance rounded up, plus 8 + 10 + 10. For example,
    // a 60.3 px text with a symbol gives 32 + 61 + 28 = 121.
    const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_)));
    return {textLeft() + text + dropdownGap + dropdownChevron + dropdownPadding, 28};
}

QSize DropdownMenu::minimumSizeHint() const
{
    // For a long value, the minimum keeps room for four average characters: with a 7 px average
    // and a symbol, 32 + 28 + 28 = 88.
    const int text = std::min(sizeHint().width() - textLeft(), 4 * fontMetrics().averageCharWidth());
    return {textLeft() + text + dropdownGap + dropdownChevron + dropdownPadding, 28};
}

void DropdownMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::color(underMouse() ? theme::Color::controlHover : theme::Color::control, this));
    painter.drawRoundedRect(rect(), 6, 6);
    const int x = textLeft();
    const qreal dpr = devicePixelRatioF();
    const QColor secondary = theme::color(theme::Color::textSecondary, this);
    if (!symbol_.isEmpty())
        painter.drawPixmap(dropdownPadding, (height() - 14) / 2, theme::symbol(symbol_, secondary, 14, dpr));
    // The chevron is pinned to the right edge. The text fills the space between textLeft and the
    // gap before the chevron.
    const int chevronX = width() - dropdownPadding - dropdownChevron;
    painter.drawPixmap(chevronX, (height() - 10) / 2, theme::symbol(QStringLiteral("chevron.down"), secondary, 10, dpr));
    // A placeholder prompt is drawn in the dimmer tertiary colour.
    painter.setPen(theme::color(placeholder_ ? theme::Color::textTertiary : theme::Color::textPrimary, this));
    // Clamped at zero so that a squeezed control never asks for a negative text width; the text is
    // then cut in the middle to fit.
    const int textWidth = std::max(0, chevronX - dropdownGap - x);
    painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text_, Qt::ElideMiddle, textWidth));
    if (theme::showsFocusRing(this)) theme::paintFocusRing(painter, this, rect(), 6);
}

KindBadge::KindBadge(const QString& text, QWidget* parent) : QLabel(parent)
{
    setObjectName("kindBadge");
    // Plain text format, so a kind name is never read as markup; its capsule look hangs on the
    // kindBadge object name.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(theme::font(theme::Font::secondary));
    setFixedHeight(22);
    setAlignment(Qt::AlignCenter);
}

FlatButton::FlatButton(const QString& title, bool prominent, QWidget* parent) : QPushButton(title, parent)
{
    // The object name is the only difference between the two kinds; their colours are not set
    // here.
    setObjectName(prominent ? "flatProminent" : "flatButton");
    setFont(theme::font(theme::Font::bodyMedium));
    setFixedHeight(28);
}

SectionLabel::SectionLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // The text is upper-cased only here; a later setText on the label would not be.
    setText(text.toUpper());
    QFont f = theme::font(theme::Font::label);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    setFont(f);
    setObjectName("secondary");
}

Panel::Panel(QWidget* parent) : QWidget(parent)
{
    setObjectName("panel");
    // WA_StyledBackground lets a plain QWidget paint the style sheet's background and border for
    // its object name.
    setAttribute(Qt::WA_StyledBackground);
}

FilterChip::FilterChip(const QString& title, std::function<void()> onRemove, QWidget* parent) : QPushButton(parent)
{
    setObjectName("chip");
    setFixedHeight(24);
    setToolTip(tr("Remove filter"));
    setFocusPolicy(Qt::NoFocus);
    // The multiplication sign after two spaces marks the chip as removable. onRemove is called
    // without a check, so it must hold a callable.
    setText(title + QStringLiteral("  \u00D7"));
    setFont(theme::font(theme::Font::secondary));
    QObject::connect(this, &QPushButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
}

QWidget* line(Qt::Orientation orientation, QWidget* parent)
{
    auto* rule = new QWidget(parent);
    rule->setObjectName("line");
    rule->setAttribute(Qt::WA_StyledBackground);
    // The rule is an empty styled widget fixed to 1 px across the given orientation and free along
    // the other.
    if (orientation == Qt::Horizontal) rule->setFixedHeight(1);
    else rule->setFixedWidth(1);
    return rule;
}

// Nests a scroll area, a page with margins of 24, 12, 24 and 28, and a row holding the content
// column beside a zero-stretch spacer, then a stretch below. Together these keep short content at
// the top-left. setWidgetResizable makes the page follow the viewport's width.
ReadingColumn readingColumn(QWidget* parent, Qt::ScrollBarPolicy policy, int spacing)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(policy);
    auto* page = new QWidget(scroll);
    page->setObjectName("surface");
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 12, 24, 28);
    auto* across = new QHBoxLayout;
    auto* content = new QWidget(page);
    content->setMaximumWidth(760);
    across->addWidget(content, 1);
    across->addStretch(0);
    outer->addLayout(across);
    outer->addStretch(1);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    scroll->setWidget(page);
    return {scroll, content, stack};
}

namespace {
// Declared ahead because the widget and layout overloads call each other.
void collectFocusables(QLayout* layout, QList<QWidget*>& out);

// A widget is added before its layout's children, so a focusable container comes before what it
// holds. Only layouts are walked, so a child widget that no layout holds is never found.
void collectFocusables(QWidget* widget, QList<QWidget*>& out)
{
    if (widget->isWindow()) return;  // a sheet or a pop-up keeps its own order
    if (auto* scroll = qobject_cast<QScrollArea*>(widget)) {
        // A scrolling page is a stop of its own only when nothing in it is:
        // otherwise Tab goes to what it holds, which it scrolls into view.
        const qsizetype before = out.size();
        if (scroll->widget()) collectFocusables(scroll->widget(), out);
        if (out.size() == before && (widget->focusPolicy() & Qt::TabFocus)) out << widget;
        return;
    }
    if (widget->focusPolicy() & Qt::TabFocus) out << widget;
    if (QLayout* layout = widget->layout()) collectFocusables(layout, out);
}

void collectFocusables(QLayout* layout, QList<QWidget*>& out)
{
    // Items are taken in index order, with nested layouts descended into. Spacers and stretches
    // have neither a widget nor a layout and are skipped.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) collectFocusables(widget, out);
        else if (QLayout* inner = item->layout()) collectFocusables(inner, out);
    }
}

bool takesTabFocus(const QWidget* widget)
{
    // Unlike the collection, this also checks visibility and enablement. Hidden or disabled
    // widgets keep their place in the order but are stepped over.
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled();
}
}  // namespace

QList<QWidget*> focusablesInLayoutOrder(QWidget* root)
{
    QList<QWidget*> out;
    // Starts from root's layout, so root itself never appears, and a root without a layout gives
    // an empty list.
    if (QLayout* layout = root->layout()) collectFocusables(layout, out);
    return out;
}

bool moveFocusInLayoutOrder(QWidget* root, bool next)
{
    QWidget* current = QApplication::focusWidget();
    // Returns false when nothing has the focus or the focused widget lies outside root.
    if (!current || !root->isAncestorOf(current)) return false;
    const QList<QWidget*> order = focusablesInLayoutOrder(root);
    qsizetype at = order.indexOf(current);
    // Focus inside a control of several parts counts as on the control.
    for (qsizetype i = 0; at < 0 && i < order.size(); ++i)
        if (order[i]->isAncestorOf(current)) at = i;
    if (at < 0) return false;
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    const qsizetype step = next ? 1 : -1;
    // First pass: onward through the layout order from the current spot, stopping at either end
    // without wrapping.
    for (qsizetype i = at + step; i >= 0 && i < order.size(); i += step)
        if (takesTabFocus(order[i])) {
            order[i]->setFocus(reason);
            return true;
        }
    // Second pass: the window's focus chain, to a widget outside root in the same window. It stops
    // on coming back round to current. Widgets under root are skipped because the layout order
    // already covered them.
    for (QWidget* w = next ? current->nextInFocusChain() : current->previousInFocusChain(); w != current;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain())
        if (!root->isAncestorOf(w) && w != root && w->window() == current->window() && takesTabFocus(w)) {
            w->setFocus(reason);
            return true;
        }
    // Third pass wraps round: for next it starts at index 0, otherwise at the last entry. It can
    // land back on current when nothing else can take the focus.
    for (qsizetype i = next ? 0 : order.size() - 1; i >= 0 && i < order.size(); i += step)
        if (takesTabFocus(order[i])) {
            order[i]->setFocus(reason);
            return true;
        }
    return false;
}

QProgressBar* busyIndicator(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    // A range of 0 to 0 makes QProgressBar show an indeterminate busy bar instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(60, 6);
    return bar;
}

QMessageBox* openDestructiveQuestion(QWidget* from, const QString& question, const QString& message, const QString& button,
                                     const char* objectName, std::function<void()> confirmed)
{
    // The question is both the window title and the main text. The box's parent is from's window,
    // which window modality needs in order to block only that window.
    auto* box = new QMessageBox(QMessageBox::Warning, question, question, QMessageBox::NoButton, from->window());
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The window's style sheet reaches the box, its palette does not: light
    // text on a light box without this.
    box->setPalette(theme::palette(theme::isDark(from)));
    box->setWindowModality(Qt::WindowModal);
    QPushButton* yes = box->addButton(button, QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Cancel is the default, so pressing Enter never confirms the loss.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setObjectName(objectName);
    // Nothing runs once `from` is gone.
    QObject::connect(box, &QMessageBox::buttonClicked, from, [yes, confirmed = std::move(confirmed)](QAbstractButton* clicked) {
        // Cancel or any other button than yes runs nothing.
        if (clicked == yes) confirmed();
    });
    // open returns at once, so the caller gets the box back while it is still showing.
    box->open();
    return box;
}

QLabel* plainLabel(const QString& text, theme::Font font, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(theme::font(font));
    // A null objectName leaves the label's name unset.
    if (objectName) label->setObjectName(objectName);
    return label;
}

ColumnHeader::ColumnHeader(int horizontalPadding, bool showsBorder, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    // The bar stays 52 px high whatever it holds. row_ is the bar's layout, for callers to fill at
    // 6 px spacing.
    bar->setFixedHeight(52);
    row_ = new QHBoxLayout(bar);
    row_->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    row_->setSpacing(6);
    column->addWidget(bar);
    if (showsBorder) column->addWidget(line(Qt::Horizontal, this));
}

ShortcutHint::ShortcutHint(const QString& keys, const QString& label, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    QFont capFont;
    // Starts from the default font and sets 10.5 × 72 / 96 ≈ 7.9 points, the point size of 10.5 px
    // at 96 dots per inch.
    capFont.setPointSizeF(10.5 * 72 / 96);
    capFont.setWeight(QFont::Medium);
    auto* cap = new QLabel(keys, this);
    cap->setTextFormat(Qt::PlainText);
    cap->setObjectName("keyCap");
    cap->setFont(capFont);
    row->addWidget(cap);
    row->addWidget(plainLabel(label, theme::Font::secondary, "tertiary", this));
}

QString plainToolTip(const QString& text)
{
    // Wrapping the text in a paragraph forces rich text, so the escaped text shows literally.
    // white-space:pre keeps spaces and line breaks and stops wrapping. An empty text gives an
    // empty string, which shows no tooltip.
    return text.isEmpty() ? QString()
                          : QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName("linkButton");
    b->setFont(theme::font(theme::Font::secondary));
    b->setCursor(Qt::PointingHandCursor);
    // Not auto-default, so the button never becomes a dialog's default button when it gets the
    // focus.
    b->setAutoDefault(false);
    b->setFlat(true);
    return b;
}

QLineEdit* secureField(const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    // Password echo hides what is typed. The frame is turned off, and further styling hangs on the
    // plainField name.
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    field->setFont(theme::font(theme::Font::mono));
    field->setFrame(false);
    field->setObjectName("plainField");
    return field;
}

}  // namespace vemra::views
