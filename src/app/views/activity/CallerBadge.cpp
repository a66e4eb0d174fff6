#include "CallerBadge.h"

#include "app/views/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vemra::views {

namespace {
constexpr int sidePadding = 6;
constexpr int verticalPadding = 2;
}

CallerBadge::CallerBadge(const QString& caller, QWidget* parent) : QLabel(parent)
{
    setObjectName("callerBadge");
    setProperty("agent", !isHuman(caller));
    setTextFormat(Qt::PlainText);
    setText(caller);
    setFont(badgeFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont CallerBadge::badgeFont()
{
    QFont f;
    f.setPointSizeF(10 * 72.0 / 96);
    f.setWeight(QFont::Medium);
    return f;
}

namespace {
QString elided(const QFontMetrics& metrics, const QString& caller, int maxWidth)
{
    return metrics.elidedText(caller, Qt::ElideRight, std::max(0, maxWidth - 2 * sidePadding));
}
}  // namespace

int CallerBadge::width(const QString& caller, int maxWidth)
{
    const QFontMetrics metrics(badgeFont());
    return metrics.horizontalAdvance(elided(metrics, caller, maxWidth)) + 2 * sidePadding;
}

int CallerBadge::paint(QPainter& painter, const QString& caller, int x, int centreY, int maxWidth, const QWidget* widget)
{
    const bool human = isHuman(caller);
    painter.save();
    painter.setFont(badgeFont());
    const QFontMetrics metrics = painter.fontMetrics();
    const QString text = elided(metrics, caller, maxWidth);
    const int w = metrics.horizontalAdvance(text) + 2 * sidePadding;
    const int h = metrics.height() + 2 * verticalPadding;
    const QRectF capsule(x, centreY - h / 2.0, w, h);
    QColor fill = theme::color(human ? theme::Color::hover : theme::Color::accent, widget);
    if (!human) fill.setAlphaF(0.12);
    QPainterPath path;
    path.addRoundedRect(capsule, h / 2.0, h / 2.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, fill);
    painter.setPen(theme::color(human ? theme::Color::textSecondary : theme::Color::accent, widget));
    painter.drawText(capsule, Qt::AlignCenter, text);
    painter.restore();
    return w;
}

}  // namespace vemra::views
