/*
 * Lays out one numbered instruction row. The number and its period sit in a fixed, right-aligned
 * cell, and the step's text wraps beside it in a label that takes the remaining width.
 */
#include "StepRow.h"

#include "../TintedLabel.h"

#include <QHBoxLayout>

namespace vemra::views {

StepRow::StepRow(int number, const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* digits = new TintedLabel(QString::number(number) + u'.', theme::Font::secondary, theme::Color::textTertiary, false, this);
    // The fixed width keeps the numbers of stacked rows in one column, whatever their digit
    // widths.
    digits->setFixedWidth(14);
    digits->setAlignment(Qt::AlignRight | Qt::AlignTop);
    row->addWidget(digits, 0, Qt::AlignTop);
    row->addWidget(new TintedLabel(text, theme::Font::secondary, theme::Color::textSecondary, true, this), 1, Qt::AlignTop);
}

}  // namespace vemra::views
