/*
 * Builds a status row: a 16 px symbol column beside a word-wrapping label, kept in step with the
 * done flag and the full text. Every setter, resize and show calls sync, which recomputes the
 * symbol, the label colour and the shown text. The label's current width therefore decides how far
 * the text is shortened to fit two lines.
 */
#include "CheckRow.h"

#include "TintedLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>

namespace vemra::views {

CheckRow::CheckRow(bool done, const QString& text, QWidget* parent) : QWidget(parent), done_(done), text_(text)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    symbol_ = new QLabel(this);
    symbol_->setFixedWidth(16);
    symbol_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label_ = new TintedLabel(text, theme::Font::body, theme::Color::textPrimary, true, this);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    row->addWidget(label_, 1, Qt::AlignTop);
    sync();
}

void CheckRow::setDone(bool done)
{
    done_ = done;
    sync();
}

void CheckRow::setText(const QString& text)
{
    text_ = text;
    sync();
}

QString CheckRow::shownText() const { return label_->text(); }

void CheckRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    sync();
}

void CheckRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    sync();
}

void CheckRow::sync()
{
    const theme::Color tint = done_ ? theme::Color::success : theme::Color::textTertiary;
    symbol_->setPixmap(theme::symbol(done_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                     theme::color(tint, this), 15, devicePixelRatioF()));
    label_->setColor(done_ ? theme::Color::textPrimary : theme::Color::textSecondary);
    // Two lines at most: a longer text loses its middle.
    const int width = label_->width() > 40 ? label_->width() : 440;
    const QFontMetrics metrics(label_->font());
    const auto height = [&](const QString& text) {
        return metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height();
    };
    // Measured as the text is: two lines are not twice the line spacing
    // when the font's leading is negative.
    const int twoLines = height(QStringLiteral("X\nX"));
    QString shown = text_;
    if (height(text_) > twoLines) {
        // Starts at two lines' width less four average characters, then shrinks by two characters
        // a pass until the wrapped text fits or the budget reaches zero. With width 440 and an
        // average of 7 px, it tries 852, then 838, then 824, and so on.
        int budget = 2 * width - metrics.averageCharWidth() * 4;
        do {
            shown = metrics.elidedText(text_, Qt::ElideMiddle, budget);
            budget -= metrics.averageCharWidth() * 2;
        } while (budget > 0 && height(shown) > twoLines);
    }
    // The text is set only when it changed, so repeated syncs on resize leave an unchanged label
    // alone.
    if (label_->text() != shown) label_->setText(shown);
}

}  // namespace vemra::views
