#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace vemra::views {

// A small on/off switch.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    // A 28 × 16 track with room around it for the focus ring.
    QSize sizeHint() const override { return {34, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A switch and its label. The switch shows what `read` gives; a click hands
// the new value to `write` and then shows `read` again, so an operation that
// fails leaves the switch where the model is. Call sync() when the model
// publishes a change.
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    SwitchRow(const QString& label, std::function<bool()> read, std::function<void(bool)> write, QWidget* parent = nullptr);
    void sync();
    void setLabel(const QString& label);
    QString label() const;
    Switch* control() const { return switch_; }

private:
    std::function<bool()> read_;
    std::function<void(bool)> write_;
    Switch* switch_;
    QLabel* label_;
};

}  // namespace vemra::views
