/*
 * Keeps a plain-text label in a theme font and paints its text in a theme colour worked out
 * against the label itself, reapplying that colour as a style sheet whenever the label is
 * reparented, shown, or has its palette or style changed.
 */
#include "TintedLabel.h"

#include <QEvent>

namespace vemra::views {

TintedLabel::TintedLabel(const QString& text, theme::Font font, theme::Color color, bool wraps, QWidget* parent)
    : QLabel(parent), color_(color)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(theme::font(font));
    setWordWrap(wraps);
    if (wraps) setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    applyColor();
}

void TintedLabel::setColor(theme::Color color)
{
    color_ = color;
    applyColor();
}

bool TintedLabel::event(QEvent* e)
{
    const bool handled = QLabel::event(e);
    // The window switched themes, or this label moved into one.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show || e->type() == QEvent::PaletteChange ||
        e->type() == QEvent::StyleChange)
        applyColor();
    return handled;
}

void TintedLabel::applyColor()
{
    const QString sheet = QStringLiteral("QLabel { color: %1; }").arg(theme::color(color_, this).name());
    // Setting a style sheet sends the label a StyleChange, which event() answers by calling
    // applyColor again; comparing first ends that loop.
    if (styleSheet() != sheet) setStyleSheet(sheet);
}

}  // namespace vemra::views
