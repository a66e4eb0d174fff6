#pragma once

#include "core/EntryName.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class PickList;

// One row of the palette: an entry or a command.
struct PaletteItem {
    QString id;
    QString title;
    std::optional<QString> subtitle;
    QString symbol;
    std::optional<EntryName> entry;  // set for an entry's row, none for a command
    std::optional<QString> shortcut;
    std::function<void()> action;
};

// The keyboard-driven panel over the main window while the model's
// `paletteShown` holds: matching entries, then the commands whose titles
// contain the query. Made afresh at each opening; the rows are worked out
// again at every change and in every handler, never kept.
class CommandPalette : public QWidget {
    Q_OBJECT
public:
    explicit CommandPalette(AppModel& model, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    PickList* rows() const { return rows_; }
    QWidget* panel() const { return panel_; }
    QScrollArea* scroller() const { return scroller_; }
    QLabel* noMatches() const { return noMatches_; }
    int highlighted() const { return highlighted_; }
    std::vector<PaletteItem> items() const;
    // Starts the dry-run copy of the program; tests replace it.
    std::function<void()> launchDryRun;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::vector<PaletteItem> allCommands() const;
    void run(bool withCommand);
    void moveHighlight(int highlighted);
    void rebuild();
    void scheduleRebuild();
    void place();

    AppModel& model_;
    QWidget* panel_;
    QLineEdit* field_;
    QLabel* noMatches_;
    QScrollArea* scroller_;
    PickList* rows_;
    int highlighted_ = 0;
    bool pending_ = false;
};

}  // namespace vemra::views
