/*
 * Asks for the passphrase of a user-picked key file and hands the file and passphrase to the
 * model, which copies the file next to the vault copy. The key file and the sheet's texts come in
 * through the constructor, and Choose… opens in the key file's own folder. On success the sheet
 * closes through accept().
 */
#include "KeyFileCopySheet.h"

#include "../Controls.h"
#include "app/BackupTexts.h"

#include <QFileInfo>
#include <QLineEdit>

namespace vemra::views {

namespace T = BackupTexts;

KeyFileCopySheet::KeyFileCopySheet(AppModel& model, const QString& keyFile, QWidget* parent)
    : KeyFileSheet(model, keyFile, {T::copyKeyFileTitle, T::copyKeyFileExplanation, T::copyKeyFileButton},
                   QFileInfo(keyFile).absolutePath(), parent)
{
    // The base constructor leaves syncing to subclasses; this fills the file name and sets the
    // button state for the given file.
    sync();
    // The file is already chosen, so typing starts in the passphrase.
    passphraseField()->setFocus();
}

void KeyFileCopySheet::start(const QString& file, const QString& passphrase, std::function<void()> done,
                             AppModel::OnError failed)
{
    model_.copyKeyFileToMirror(file, passphrase, std::move(done), std::move(failed));
}

void KeyFileCopySheet::sync()
{
    // Kept default on every sync so Return always runs the copy.
    copyButton()->setDefault(true);
    KeyFileSheet::sync();
}

}  // namespace vemra::views
