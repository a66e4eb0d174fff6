/*
 * Draws plain text wrapped to its width, breaking inside a word when the word alone is too long,
 * and reports matching sizes to layouts. Measurement and painting both go through layOut, so the
 * height given for a width matches what paintEvent draws in that width. sizeHint measures the
 * unwrapped lines, and heightForWidth measures the wrapped ones.
 */
#include "WrappingLabel.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>

#include <cmath>

namespace vemra::views {

WrappingLabel::WrappingLabel(theme::Font font, const char* objectName, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFont(theme::font(font));
    if (objectName) setObjectName(objectName);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal WrappingLabel::layOut(QTextLayout& layout, qreal width) const
{
    QString shown = text();
    // The line separator makes each written line break start a new laid-out line.
    shown.replace(u'\n', QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Widths below one are raised to one, so a label squeezed to nothing still lays out.
        line.setLineWidth(std::max<qreal>(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    QTextLayout layout;
    // An empty text keeps one line's height, so the label does not collapse.
    const qreal height = text().isEmpty() ? fontMetrics().height() : layOut(layout, width - m.left() - m.right());
    return int(std::ceil(height)) + m.top() + m.bottom();
}

QSize WrappingLabel::sizeHint() const
{
    // As wide as the longest line, so short texts are not stretched.
    const QMargins m = contentsMargins();
    QTextLayout layout;
    // At this width nothing wraps, so each laid-out line is one written line, and the widest of
    // them gives the natural width.
    layOut(layout, QWIDGETSIZE_MAX);
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i) widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    const int width = int(std::ceil(widest)) + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const
{
    // Room for its longest word, so short words are not broken; a long name
    // or path breaks inside once it is wider than a dozen characters.
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const QString& word : text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    const QMargins m = contentsMargins();
    // Example: with an average character 7 px wide the cap is 84 px, so a 150 px path asks for 84
    // px, while a 40 px word asks for 40 px.
    return {std::min(widest, metrics.averageCharWidth() * 12) + m.left() + m.right(),
            metrics.height() + m.top() + m.bottom()};
}

void WrappingLabel::paintEvent(QPaintEvent*)
{
    const QRect area = contentsRect();
    QTextLayout layout;
    layOut(layout, area.width());
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, area.topLeft());
}

}  // namespace vemra::views
