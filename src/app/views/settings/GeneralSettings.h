#pragma once

#include "app/AppModel.h"

#include <QWidget>

#include <optional>

namespace vemra::views {

class ElidedLabel;
class FlatButton;
class Stepper;
class SwitchRow;
class TintedLabel;

// The General section of the settings: the clipboard and reveal timings, the
// store's place and size, and the terminal: the command-line tool's links and
// the shell block. Every value comes from the model, every change goes to it.
class GeneralSettings : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettings(AppModel& model, QWidget* parent = nullptr);

    // The command line's status text, and the warning when the login shell
    // finds another copy of the tool first.
    static QString toolText(const CommandLineTool::Status& status, bool available, const QString& linkPath);
    static std::optional<QString> shadowText(const CommandLineTool::Status& status, const std::optional<QString>& onPath,
                                             const QString& linkPath);

    Stepper* clipboardStepper() const { return clipboard_; }
    Stepper* revealStepper() const { return reveal_; }
    // Install… or Remove…; hidden in a build without the tool.
    FlatButton* toolButton() const { return toolButton_; }
    SwitchRow* shellSwitch() const { return shell_; }

protected:
    // The terminal rows are asked afresh whenever they come into view.
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    QString linkPath() const;

    AppModel& model_;
    Stepper* clipboard_;
    Stepper* reveal_;
    TintedLabel* clipboardText_;
    TintedLabel* revealText_;
    ElidedLabel* location_;
    TintedLabel* entries_;
    ElidedLabel* tool_;
    FlatButton* toolButton_;
    SwitchRow* shell_;
    TintedLabel* shellReason_ = nullptr;
    TintedLabel* shadow_;
};

}  // namespace vemra::views
