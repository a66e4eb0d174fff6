#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class PickList;
class ShortcutHint;

// The tray's quick copy: type, move with the arrow keys, Return copies the
// highlighted entry's secret. Every showing starts afresh and refreshes the
// model; the results follow whatever the model publishes.
class PopoverView : public QWidget {
    Q_OBJECT
public:
    // `openMain` brings the main window forward.
    PopoverView(AppModel& model, std::function<void()> openMain, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    PickList* rows() const { return rows_; }
    QLabel* emptyText() const { return empty_; }
    QPushButton* openButton() const { return open_; }
    int highlighted() const { return highlighted_; }
    const std::optional<QString>& status() const { return status_; }
    // The status line's text while it shows a confirmation.
    QLabel* statusLabel() const { return statusText_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void copyHighlighted();
    void setHighlighted(int highlighted);
    void setStatus(std::optional<QString> status);
    void rebuild();
    void scheduleRebuild();

    AppModel& model_;
    QLineEdit* field_;
    QLabel* glass_;
    QStackedWidget* results_;
    PickList* rows_;
    QLabel* empty_;
    QStackedWidget* footer_;
    QLabel* statusSymbol_;
    QLabel* statusText_;
    QPushButton* open_;
    int highlighted_ = 0;
    std::optional<QString> status_;
    bool pending_ = false;
};

}  // namespace vemra::views
