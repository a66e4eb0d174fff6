#include "KeychainCopySheet.h"

#include "../CheckRow.h"
#include "../Controls.h"
#include "../Explanation.h"
#include "../FilePanels.h"
#include "../TintedLabel.h"
#include "../entry/FormRow.h"
#include "SettingsTexts.h"
#include "app/BackupTexts.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vemra::views {

namespace S = SettingsTexts;
namespace T = BackupTexts;

KeychainCopySheet::KeychainCopySheet(AppModel& model, std::optional<QString> keyFile, QWidget* parent)
    : Sheet(parent, S::copyTitle), model_(model), keyFile_(std::move(keyFile))
{
    form_ = new QWidget(this);
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new Explanation(S::copyExplanation, form_));
    auto* panel = new Panel(form_);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    auto* fileRow = new FormRow(T::keyFileLabel, panel);
    keyName_ = new TintedLabel({}, theme::Font::mono, theme::Color::textPrimary, false, fileRow);
    fileRow->add(keyName_, 1);
    auto* choose = button(T::choose, false, fileRow);
    QObject::connect(choose, &QPushButton::clicked, this, &KeychainCopySheet::chooseKeyFile);
    fileRow->add(choose);
    rows->addWidget(fileRow);
    rows->addWidget(line(Qt::Horizontal, panel));
    auto* passRow = new FormRow(T::passphraseLabel, panel);
    passphrase_ = plainField(T::passphrasePlaceholder, true, passRow);
    passphrase_->setEchoMode(QLineEdit::Password);
    passRow->add(passphrase_, 1);
    rows->addWidget(passRow);
    column->addWidget(panel);
    errorLabel_ = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, form_);
    column->addWidget(errorLabel_);
    const ActionBar actions = actionBar(T::cancel, S::copyButton, form_);
    spinner_ = actions.spinner;
    copyButton_ = actions.action;
    QObject::connect(copyButton_, &QPushButton::clicked, this, &KeychainCopySheet::copy);
    column->addLayout(actions.row);
    body()->addWidget(form_);

    confirmation_ = new QWidget(this);
    auto* confirmed = new QVBoxLayout(confirmation_);
    confirmed->setContentsMargins(0, 0, 0, 0);
    confirmed->setSpacing(16);
    confirmed->addWidget(new CheckRow(true, S::keyIsInKeyring, confirmation_));
    confirmed->addWidget(new Explanation(S::copiedExplanation, confirmation_));
    auto* doneBar = new QHBoxLayout;
    doneBar->addStretch(1);
    doneButton_ = button(T::done, true, confirmation_);
    QObject::connect(doneButton_, &QPushButton::clicked, this, &KeychainCopySheet::accept);
    doneBar->addWidget(doneButton_);
    confirmed->addLayout(doneBar);
    body()->addWidget(confirmation_);

    QObject::connect(passphrase_, &QLineEdit::textChanged, this, [this] { sync(); });
    sync();
}

void KeychainCopySheet::chooseKeyFile()
{
    PanelRequest request;
    request.message = T::chooseBackupKeyFile;
    if (model_.mirrorDestination()) request.startFolder = *model_.mirrorDestination();
    if (const std::optional<QString> file = runPanel(this, request)) keyFile_ = *file;
    sync();
}

void KeychainCopySheet::copy()
{
    if (!keyFile_ || passphrase_->text().isEmpty() || busy_ || done_) return;
    busy_ = true;
    error_.reset();
    sync();
    // The copy belongs to the model: closing the sheet does not stop it.
    QPointer<KeychainCopySheet> self(this);
    model_.copyKeyToKeychain(
        *keyFile_, passphrase_->text(),
        [self] {
            if (!self) return;
            self->passphrase_->clear();
            self->done_ = true;
            self->busy_ = false;
            self->sync();
        },
        [self](std::exception_ptr e) {
            if (!self) return;
            self->error_ = AppModel::describe(e);
            self->busy_ = false;
            self->sync();
        });
}

void KeychainCopySheet::sync()
{
    title()->setText(done_ ? S::copiedTitle : S::copyTitle);
    form_->setVisible(!done_);
    confirmation_->setVisible(done_);
    keyName_->setText(keyFile_ ? QFileInfo(*keyFile_).fileName() : T::chooseBackupKeyFile);
    keyName_->setColor(keyFile_ ? theme::Color::textPrimary : theme::Color::textTertiary);
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    spinner_->setVisible(busy_);
    copyButton_->setEnabled(keyFile_ && !passphrase_->text().isEmpty() && !busy_);
    // Return belongs to whichever main button shows.
    copyButton_->setDefault(!done_);
    doneButton_->setDefault(done_);
    if (done_) doneButton_->setFocus();
    fit();
}

}  // namespace vemra::views
