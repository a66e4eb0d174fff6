/*
 * Base sheet that opens a backup key file with its passphrase for one model action, which
 * subclasses supply through start() and close or advance through succeeded(). act() checks the
 * inputs, marks the sheet busy and calls start() with two callbacks that write the result back
 * into busy_, done_ and error_. sync() derives every widget's state from those fields, the chosen
 * file and the typed passphrase. Subclasses must call sync() at the end of their own constructors.
 */
#include "KeyFileSheet.h"

#include "../Controls.h"
#include "../Explanation.h"
#include "../FilePanels.h"
#include "../TintedLabel.h"
#include "../entry/FormRow.h"
#include "app/BackupTexts.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vemra::views {

namespace T = BackupTexts;

KeyFileSheet::KeyFileSheet(AppModel& model, std::optional<QString> keyFile, const Texts& texts, QString startFolder,
                           QWidget* parent)
    : Sheet(parent, texts.title), model_(model), keyFile_(std::move(keyFile)), startFolder_(std::move(startFolder))
{
    // form_ is protected so a subclass can hide the whole form, as KeychainCopySheet does once
    // done.
    form_ = new QWidget(this);
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new Explanation(texts.explanation, form_));
    auto* panel = new Panel(form_);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    auto* fileRow = new FormRow(T::keyFileLabel, panel);
    keyName_ = new TintedLabel({}, theme::Font::mono, theme::Color::textPrimary, false, fileRow);
    fileRow->add(keyName_, 1);
    auto* choose = button(T::choose, false, fileRow);
    QObject::connect(choose, &QPushButton::clicked, this, &KeyFileSheet::chooseKeyFile);
    fileRow->add(choose);
    rows->addWidget(fileRow);
    rows->addWidget(line(Qt::Horizontal, panel));
    auto* passRow = new FormRow(T::passphraseLabel, panel);
    passphrase_ = plainField(T::passphrasePlaceholder, true, passRow);
    // Password echo masks the typed passphrase.
    passphrase_->setEchoMode(QLineEdit::Password);
    passRow->add(passphrase_, 1);
    rows->addWidget(passRow);
    column->addWidget(panel);
    // Hidden by sync() while there is no error.
    errorLabel_ = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, form_);
    column->addWidget(errorLabel_);
    const ActionBar actions = actionBar(T::cancel, texts.action, form_);
    spinner_ = actions.spinner;
    action_ = actions.action;
    QObject::connect(action_, &QPushButton::clicked, this, &KeyFileSheet::act);
    column->addLayout(actions.row);
    body()->addWidget(form_);
    // Each keystroke reruns sync(), so the action button becomes enabled as soon as the passphrase
    // is non-empty.
    QObject::connect(passphrase_, &QLineEdit::textChanged, this, [this] { sync(); });
    // Subclasses add their pages, then sync.
}

void KeyFileSheet::chooseKeyFile()
{
    PanelRequest request;
    request.message = T::chooseBackupKeyFile;
    request.startFolder = startFolder_;
    // A cancelled panel keeps the previous file; sync() runs either way.
    if (const std::optional<QString> file = runPanel(this, request)) keyFile_ = *file;
    sync();
}

void KeyFileSheet::act()
{
    // A press without a file or passphrase, while an action runs, or after one succeeded, does
    // nothing, so start() never runs twice at once.
    if (!keyFile_ || passphrase_->text().isEmpty() || busy_ || done_) return;
    busy_ = true;
    // The last error is dropped so its label hides while the new try runs.
    error_.reset();
    sync();
    // The action belongs to the model: closing the sheet does not stop it.
    QPointer<KeyFileSheet> self(this);
    start(
        *keyFile_, passphrase_->text(),
        [self] {
            if (!self) return;
            // The passphrase is cleared only on success; after a failure it stays so the user can
            // correct it.
            self->passphrase_->clear();
            self->busy_ = false;
            // done_ is set before succeeded() so the subclass already sees done() as true.
            self->done_ = true;
            self->succeeded();
        },
        [self](std::exception_ptr e) {
            if (!self) return;
            // The exception becomes the message shown in the error label.
            self->error_ = AppModel::describe(e);
            self->busy_ = false;
            self->sync();
        });
}

void KeyFileSheet::sync()
{
    // With no file yet, the prompt text stands in for the name, in the tertiary colour.
    keyName_->setText(keyFile_ ? QFileInfo(*keyFile_).fileName() : T::chooseBackupKeyFile);
    keyName_->setColor(keyFile_ ? theme::Color::textPrimary : theme::Color::textTertiary);
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    spinner_->setVisible(busy_);
    // The button needs a file, a non-empty passphrase and no action running.
    action_->setEnabled(keyFile_ && !passphrase_->text().isEmpty() && !busy_);
    fit();
}

}  // namespace vemra::views
