#pragma once

#include <QWidget>

namespace vemra::views {

// One numbered step of a short instruction: "1." in a narrow right-aligned
// column, then the step's text, wrapping.
class StepRow : public QWidget {
    Q_OBJECT
public:
    StepRow(int number, const QString& text, QWidget* parent = nullptr);
};

}  // namespace vemra::views
