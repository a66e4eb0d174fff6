#pragma once

#include "core/EntryName.h"

#include <QWidget>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class ElidedLabel;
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
    ElidedLabel* title() const { return title_; }
    KindBadge* badge() const { return badge_; }
    QLabel* detail() const { return detail_; }
    QLineEdit* renameField() const { return rename_; }
    // Why the typed name was refused; shown under the field, which keeps it.
    QLabel* renameProblem() const { return renameProblem_; }
    IconMenuButton* menu() const { return menu_; }
    SecretSection* secret() const { return secret_; }
    FieldsEditor* fields() const { return fields_; }
    ElidedLabel* storedName() const { return storedName_; }
    QLabel* created() const { return created_; }
    QLabel* modified() const { return modified_; }
    bool renaming() const { return renaming_; }

    void startRename();
    void commitRename();
    void cancelRename();
    void moveToTrash();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab follows the pane as it stands, with the fields added since.
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void elideDetail();
    void arrangeDates();

    AppModel& model_;
    EntryName entry_;
    bool renaming_ = false;
    bool renameBusy_ = false;
    QWidget* titleGroup_;
    ElidedLabel* title_;
    KindBadge* badge_;
    QLabel* detail_;
    QLineEdit* rename_;
    QLabel* renameProblem_;
    IconMenuButton* menu_;
    SecretSection* secret_;
    FieldsEditor* fields_;
    ElidedLabel* storedName_;
    QLabel* created_;
    QLabel* modified_;
    QBoxLayout* dates_;
};

}  // namespace vemra::views
