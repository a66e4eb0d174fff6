#include "ElidedLabel.h"

#include <QFontMetricsF>

#include <cmath>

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

void ElidedLabel::elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(0, width()))); }

}  // namespace vemra::views
