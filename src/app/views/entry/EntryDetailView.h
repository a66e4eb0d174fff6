#pragma once

#include "core/EntryName.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class FieldsEditor;
class IconMenuButton;
class KindBadge;
class SecretSection;

// One stored entry in the detail column: its title with rename and menu, its
// secret, its fields and where and when it was stored. The main window makes
// a fresh pane for every selected entry.
class EntryDetailView : public QWidget {
    Q_OBJECT
public:
    EntryDetailView(AppModel& model, EntryName entry, QWidget* parent = nullptr);

    const EntryName& entry() const { return entry_; }
    QLabel* title() const { return title_; }
    KindBadge* badge() const { return badge_; }
    QLabel* detail() const { return detail_; }
    QLineEdit* renameField() const { return rename_; }
    IconMenuButton* menu() const { return menu_; }
    SecretSection* secret() const { return secret_; }
    FieldsEditor* fields() const { return fields_; }
    QLabel* storedName() const { return storedName_; }
    QLabel* created() const { return created_; }
    QLabel* modified() const { return modified_; }
    bool renaming() const { return renaming_; }

    void startRename();
    void commitRename();
    void cancelRename();
    void moveToTrash();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void elideDetail();

    AppModel& model_;
    EntryName entry_;
    bool renaming_ = false;
    QWidget* titleGroup_;
    QLabel* title_;
    KindBadge* badge_;
    QLabel* detail_;
    QLineEdit* rename_;
    IconMenuButton* menu_;
    SecretSection* secret_;
    FieldsEditor* fields_;
    QLabel* storedName_;
    QLabel* created_;
    QLabel* modified_;
};

}  // namespace vemra::views
