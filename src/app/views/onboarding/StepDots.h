#pragma once

#include "OnboardingFlow.h"

#include <QWidget>

namespace vemra::views {

// Four 6 px dots for welcome, keys, backup and finish; those up to the
// current step are lit.
class StepDots : public QWidget {
    Q_OBJECT
public:
    explicit StepDots(OnboardingFlow::Step current, QWidget* parent = nullptr);
    void setCurrent(OnboardingFlow::Step current);
    OnboardingFlow::Step current() const { return current_; }
    // How many dots are lit.
    int lit() const;

    static constexpr int dots = 4, size = 6, spacing = 6;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnboardingFlow::Step current_;
};

}  // namespace vemra::views
