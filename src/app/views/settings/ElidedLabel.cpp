#include "ElidedLabel.h"

namespace vemra::views {

ElidedLabel::ElidedLabel(const QString& text, theme::Font font, theme::Color color, QWidget* parent)
    : TintedLabel({}, font, color, false, parent)
{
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

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QSize ElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(full_), fontMetrics().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    TintedLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(0, width()))); }

}  // namespace vemra::views
