#pragma once

#include "FormRow.h"
#include "app/views/settings/ElidedLabel.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace vemra {
class AppModel;
class EntryDraft;
}  // namespace vemra

namespace vemra::views {

class EntryFormFields;
class FlatButton;
class IconButton;
class KindPicker;
class NamePreview;

// The form that creates one entry of any kind, in the detail column while
// the model is creating. It owns the draft and the typed secret; both go
// with the form.
class NewEntryView : public QWidget {
    Q_OBJECT
public:
    // `home` is the folder whose ssh configuration the server rows offer.
    NewEntryView(AppModel& model, const QString& home, QWidget* parent = nullptr);
    ~NewEntryView() override;

    EntryDraft& draft() const { return *draft_; }
    KindPicker* kindPicker() const { return kindPicker_; }
    EntryFormFields* formFields() const { return formFields_; }
    NamePreview* namePreview() const { return namePreview_; }
    FlatButton* createButton() const { return create_; }
    FlatButton* cancelButton() const { return cancel_; }
    // The secret input of the current kind: a line edit, a text editor, or
    // the file row's "Choose…" button.
    QWidget* secretInput() const { return secretInput_; }
    QLabel* importedLine() const { return imported_; }
    ElidedLabel* fileLine() const { return fileLine_; }

    bool canCreate() const;
    void create();
    void chooseFile();
    void importCSV();
    void setFocusTarget(FormFocus focus);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Tab follows the rows as they stand, also after a kind rebuilt them.
    bool focusNextPrevChild(bool next) override;

private:
    void rebuildSecret();
    // Puts the secret of the draft's kind in `secret_`, parking the others.
    void placeSecret();
    void wipeSecretInput();
    void sync();
    QString fileName() const;

    AppModel& model_;
    EntryDraft* draft_;
    QString secret_;
    // What was typed under the kinds of the other sort (masked line or clear
    // text) than the one `secret_` belongs to.
    QString parked_;
    bool secretInClear_ = false;
    // What a CSV put in the access key's secret belongs to that kind alone:
    // while another kind is chosen it waits here (and what was typed for
    // the masked kinds waits here while the access key is shown).
    QString importedSecret_;
    bool secretImported_ = false;
    bool showSecret_ = false;
    std::optional<QString> filePath_;
    std::optional<QString> importedFrom_;
    bool busy_ = false;

    KindPicker* kindPicker_;
    EntryFormFields* formFields_;
    QWidget* importedBlock_;
    QLabel* imported_;
    QVBoxLayout* secretHost_;
    QPointer<QWidget> secretBlock_;
    QPointer<QWidget> secretInput_;
    QPointer<IconButton> eye_;
    QPointer<ElidedLabel> fileLine_;
    QPointer<QLabel> fileSize_;
    NamePreview* namePreview_;
    FlatButton* cancel_;
    FlatButton* create_;
};

}  // namespace vemra::views
