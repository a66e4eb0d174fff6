/*
 * Lays out a form row with the label in a fixed-width column on the left and an inner horizontal
 * layout on the right that callers fill through content().
 */
#include "FormRow.h"

#include "TintedLabel.h"

#include <QHBoxLayout>

namespace vemra::views {

FormRow::FormRow(const QString& label, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    auto* name = new TintedLabel(label, theme::Font::body, theme::Color::textSecondary, false, this);
    name->setFixedWidth(110);
    row->addWidget(name);
    content_ = new QHBoxLayout;
    content_->setSpacing(8);
    row->addLayout(content_, 1);
}

}  // namespace vemra::views
