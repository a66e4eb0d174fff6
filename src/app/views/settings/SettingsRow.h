#pragma once

#include "SettingsSection.h"

#include <QPushButton>

#include <functional>

class QLabel;

namespace vemra::views {

// One row of the settings window's section list: the section's symbol and
// title on a rounded background (selection when selected, hover while the
// pointer is over an unselected row); the whole row takes clicks.
class SettingsRow : public QPushButton {
    Q_OBJECT
public:
    SettingsRow(SettingsSection section, bool selected, std::function<void()> action, QWidget* parent = nullptr);
    SettingsSection section() const { return section_; }
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    bool hovering() const { return hovering_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void paintSymbol();

    SettingsSection section_;
    bool selected_;
    bool hovering_ = false;
    QLabel* symbol_;
    QLabel* title_;
};

}  // namespace vemra::views
