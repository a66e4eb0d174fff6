#pragma once

#include "app/views/Sheet.h"

#include <QString>

class QLabel;
class QPushButton;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class FlatButton;
class Switch;

// What a scan covers: the home folder, the whole disk or one folder picked in
// a folder panel, and whether images and scanned PDFs are read. Start hands
// the choice to the model; Return starts, Escape cancels. Each opening starts
// afresh, on the folder of the last scan when one was chosen for it and it
// can still be read.
class ScopeSheet : public Sheet {
    Q_OBJECT
public:
    enum class Choice { home, disk, folder };

    ScopeSheet(AppModel& model, QWidget* parent);

    Choice choice() const { return choice_; }
    const QString& folder() const { return folder_; }
    QPushButton* option(Choice choice) const;
    FlatButton* startButton() const { return start_; }
    Switch* imagesSwitch() const { return images_; }

private:
    QPushButton* makeOption(Choice choice, const QString& title, const QString& detail);
    void choose(Choice choice);
    void chooseFolder();
    void start();
    void sync();

    AppModel& model_;
    Choice choice_ = Choice::home;
    QString folder_;
    QPushButton* options_[3] = {};
    QLabel* folderTitle_ = nullptr;
    Switch* images_;
    FlatButton* start_;
};

}  // namespace vemra::views
