#pragma once

#include <QWidget>

class QPushButton;

namespace vemra::views {

// A pair of small "−" and "+" buttons that move a whole number by a step
// within a range. Only a press reports a change; setting the value does not.
class Stepper : public QWidget {
    Q_OBJECT
public:
    Stepper(int minimum, int maximum, int step, QWidget* parent = nullptr);
    int value() const { return value_; }
    void setValue(int value);
    QPushButton* down() const { return down_; }
    QPushButton* up() const { return up_; }

Q_SIGNALS:
    // The user moved the value.
    void changed(int value);

private:
    void move(int by);
    void sync();

    int minimum_, maximum_, step_;
    int value_;
    QPushButton* down_;
    QPushButton* up_;
};

}  // namespace vemra::views
