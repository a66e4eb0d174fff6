/*
 * A one-line label that keeps the whole text in full_ and shows a copy of it cut to the current
 * width. Every change that can alter the fit (new text, a resize, the elide mode, the font,
 * selectability) goes through elide(). The size hints ask for the full text's width but allow
 * zero, so a layout can shrink the label, showing "…", rather than being widened by it.
 */
#include "ElidedLabel.h"

#include <QEvent>
#include <QFontMetricsF>

#include <cmath>

namespace vemra::views {

ElidedLabel::ElidedLabel(const QString& text, theme::Font font, theme::Color color, QWidget* parent)
    : TintedLabel({}, font, color, false, parent)
{
    // Ignored width: the layout sets the width whatever the hint says, so a long path cannot widen
    // the pane; columnTitle() switches this to Preferred.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    full_ = text;
    setToolTip(text);
    elide();
    updateGeometry();
}

// Zero width allowed, one line high.
QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QSize ElidedLabel::sizeHint() const
{
    // Rounded down, the width would cut the text it was measured for.
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_))), fontMetrics().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    TintedLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    mode_ = mode;
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    TintedLabel::changeEvent(event);
    // Measured in the new font.
    if (event->type() == QEvent::FontChange) {
        elide();
        updateGeometry();
    }
}

void ElidedLabel::setSelectableWhileWhole(bool selectable)
{
    selectable_ = selectable;
    elide();
}

void ElidedLabel::elide()
{
    // Cut to the current width, clamped at zero, in the mode last set.
    setText(fontMetrics().elidedText(full_, mode_, std::max(0, width())));
    // Selection is offered only while the shown text equals the full text; a cut one turns it off.
    if (selectable_) setTextInteractionFlags(text() == full_ ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
}

ElidedLabel* columnTitle(const QString& text, QWidget* parent)
{
    auto* title = new ElidedLabel(text, theme::Font::title, theme::Color::textPrimary, parent);
    title->setElideMode(Qt::ElideRight);
    // As wide as the title where there is room, no wider.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return title;
}

}  // namespace vemra::views
