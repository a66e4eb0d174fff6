/*
 * Implements a bounded whole-number stepper made of two buttons. Every change to the value is
 * clamped to [minimum_, maximum_] and followed by sync(), which disables the button that would
 * pass a bound. Only button presses go through move(), which emits changed, and only when the
 * clamped value actually differs from the old one.
 */
#include "Stepper.h"

#include "../Theme.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>

namespace vemra::views {

Stepper::Stepper(int minimum, int maximum, int step, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), step_(step), value_(minimum)
{
    setObjectName("segmented");
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    auto make = [this, row](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName("stepButton");
        b->setAccessibleName(name);
        b->setFont(theme::font(theme::Font::bodyMedium));
        b->setFixedSize(26, 20);
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
        return b;
    };
    down_ = make(QStringLiteral("\u2212"), QStringLiteral("Decrement"));
    up_ = make(QStringLiteral("+"), QStringLiteral("Increment"));
    QObject::connect(down_, &QPushButton::clicked, this, [this] { move(-step_); });
    QObject::connect(up_, &QPushButton::clicked, this, [this] { move(step_); });
    sync();
}

void Stepper::setValue(int value)
{
    // Range 0..10 with setValue(15) stores 10 and disables "+" without emitting changed.
    value_ = std::clamp(value, minimum_, maximum_);
    sync();
}

void Stepper::move(int by)
{
    // With value 9, step 5 and maximum 10, next is 10; a second press clamps to 10 again, equals
    // value_, and emits nothing.
    const int next = std::clamp(value_ + by, minimum_, maximum_);
    if (next == value_) return;
    value_ = next;
    sync();
    Q_EMIT changed(value_);
}

void Stepper::sync()
{
    down_->setEnabled(value_ > minimum_);
    up_->setEnabled(value_ < maximum_);
}

}  // namespace vemra::views
