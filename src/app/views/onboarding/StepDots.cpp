/*
 * Paints a fixed row of round dots for the onboarding steps, lighting each dot whose index is at
 * most the current step's value; setCurrent repaints only on a change.
 */
#include "StepDots.h"

#include "app/views/Theme.h"

#include <QPainter>

namespace vemra::views {

StepDots::StepDots(OnboardingFlow::Step current, QWidget* parent) : QWidget(parent), current_(current)
{
    // Four 6 px dots and three 6 px gaps make 4*6 + 3*6 = 42 px wide by 6 px tall.
    setFixedSize(dots * size + (dots - 1) * spacing, size);
}

void StepDots::setCurrent(OnboardingFlow::Step current)
{
    if (current_ == current) return;
    current_ = current;
    update();
}

// Clamped, so a step valued past the last dot still counts four: value 5 gives min(4, 6) = 4.
int StepDots::lit() const { return std::min(dots, int(current_) + 1); }

void StepDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < dots; ++i) {
        // This is the same test as lit(), so step value 1 lights dots 0 and 1, drawn at x = 0 and
        // x = 12.
        painter.setBrush(theme::color(i <= int(current_) ? theme::Color::accent : theme::Color::control, this));
        painter.drawEllipse(QRectF(i * (size + spacing), 0, size, size));
    }
}

}  // namespace vemra::views
