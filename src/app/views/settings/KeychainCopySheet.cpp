/*
 * Copies the backup key into the keyring through a sheet with two pages in one body: the base
 * class's form and a confirmation page. sync() shows one or the other by done(), and switches the
 * title and the Return key to match. start() forwards to the model's keyring copy; on success
 * succeeded() only resyncs, so the sheet turns to its confirmation page instead of closing, and
 * Done closes it.
 */
#include "KeychainCopySheet.h"

#include "../CheckRow.h"
#include "../Controls.h"
#include "../Explanation.h"
#include "SettingsTexts.h"
#include "app/BackupTexts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vemra::views {

namespace S = SettingsTexts;
namespace T = BackupTexts;

KeychainCopySheet::KeychainCopySheet(AppModel& model, std::optional<QString> keyFile, QWidget* parent)
    : KeyFileSheet(model, std::move(keyFile), {S::copyTitle, S::copyExplanation, S::copyButton},
                   model.mirrorDestination().value_or(QString()), parent)
{
    confirmation_ = new QWidget(this);
    auto* confirmed = new QVBoxLayout(confirmation_);
    confirmed->setContentsMargins(0, 0, 0, 0);
    confirmed->setSpacing(16);
    confirmed->addWidget(new CheckRow(true, S::keyIsInKeyring, confirmation_));
    confirmed->addWidget(new Explanation(S::copiedExplanation, confirmation_));
    auto* doneBar = new QHBoxLayout;
    doneBar->addStretch(1);
    doneButton_ = button(T::done, true, confirmation_);
    // Done closes the sheet with accept().
    QObject::connect(doneButton_, &QPushButton::clicked, this, &KeychainCopySheet::accept);
    doneBar->addWidget(doneButton_);
    confirmed->addLayout(doneBar);
    // Both pages sit in the body; sync() keeps only one visible.
    body()->addWidget(confirmation_);
    // done() is false here, so this shows the form and hides the confirmation.
    sync();
}

void KeychainCopySheet::start(const QString& file, const QString& passphrase, std::function<void()> done,
                              AppModel::OnError failed)
{
    model_.copyKeyToKeychain(file, passphrase, std::move(done), std::move(failed));
}

void KeychainCopySheet::sync()
{
    title()->setText(done() ? S::copiedTitle : S::copyTitle);
    form_->setVisible(!done());
    confirmation_->setVisible(done());
    // Return belongs to whichever main button shows.
    copyButton()->setDefault(!done());
    doneButton_->setDefault(done());
    // The form is hidden after success, so focus moves to Done.
    if (done()) doneButton_->setFocus();
    // The base sync runs last so its file, error and button states are still updated on either
    // page.
    KeyFileSheet::sync();
}

}  // namespace vemra::views
