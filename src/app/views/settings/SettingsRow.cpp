/*
 * Draws one entry of the settings section list as a whole-row push button holding the section's
 * symbol and title. The symbol and title labels pass mouse events through, so every click reaches
 * the button, which then runs the given action. Selection is kept in selected_ and also as the
 * dynamic "selected" property, and the style is repolished so rules keyed on that property apply.
 * The symbol is repainted whenever selection, palette or style changes, and hovering_ follows the
 * pointer.
 */
#include "SettingsRow.h"

#include "../Controls.h"
#include "../Theme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace vemra::views {

SettingsRow::SettingsRow(SettingsSection section, bool selected, std::function<void()> action, QWidget* parent)
    : QPushButton(parent), section_(section), selected_(selected)
{
    setObjectName("settingsRow");
    setFixedHeight(28);
    // The row never takes keyboard focus, so clicking it leaves focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Hover events are enabled so the style can react while the pointer is over the row.
    setAttribute(Qt::WA_Hover);
    // The visible title lives in a child label, not in the button text, so screen readers get it
    // here.
    setAccessibleName(settingsSection::title(section));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    symbol_ = new QLabel(this);
    symbol_->setFixedWidth(16);
    symbol_->setAlignment(Qt::AlignCenter);
    // Transparent to the mouse so a click on the symbol still lands on the button.
    symbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(symbol_);
    title_ = plainLabel(settingsSection::title(section), theme::Font::body, nullptr, this);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(title_);
    row->addStretch(1);
    // Must come after title_ and symbol_ exist, since it sets the title's font and paints the
    // symbol.
    setSelected(selected);
    // The action is moved into the handler; an empty function makes a click do nothing.
    QObject::connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void SettingsRow::setSelected(bool selected)
{
    selected_ = selected;
    setProperty("selected", selected);
    // Qt does not re-read property-based style rules on its own, so the row is unpolished and
    // polished again after the property changes.
    style()->unpolish(this);
    style()->polish(this);
    title_->setFont(theme::font(selected ? theme::Font::bodyMedium : theme::Font::body));
    paintSymbol();
}

void SettingsRow::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    hovering_ = true;
}

void SettingsRow::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    hovering_ = false;
}

void SettingsRow::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // The symbol's tint is taken from the current palette, so palette and style changes must
    // repaint it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) paintSymbol();
}

void SettingsRow::paintSymbol()
{
    const QColor tint = theme::color(selected_ ? theme::Color::textPrimary : theme::Color::textSecondary, this);
    // Drawn at 14 points at the screen's pixel ratio, so it stays sharp on high-density displays.
    symbol_->setPixmap(theme::symbol(settingsSection::symbol(section_), tint, 14, devicePixelRatioF()));
}

}  // namespace vemra::views
