#include "ReplaceKeySheet.h"

#include "../CheckRow.h"
#include "../Controls.h"
#include "../CopiedNote.h"
#include "../Explanation.h"
#include "../FilePanels.h"
#include "../entry/FormRow.h"
#include "../SecretText.h"
#include "../TintedLabel.h"
#include "../WrappingLabel.h"
#include "KeyFilePanel.h"
#include "app/AppSettings.h"
#include "app/BackupTexts.h"
#include "app/Detached.h"
#include "core/Bootstrap.h"
#include "core/Clipboard.h"
#include "core/backup/BackupStrings.h"
#include "core/backup/KeyFilePlace.h"
#include "core/backup/Mirror.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

namespace vemra::views {

namespace T = BackupTexts;

namespace {

bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo x(a), y(b);
    if (x.exists() && y.exists()) return x.canonicalFilePath() == y.canonicalFilePath();
    return QDir::cleanPath(x.absoluteFilePath()) == QDir::cleanPath(y.absoluteFilePath());
}

}  // namespace

ReplaceKeySheet::ReplaceKeySheet(AppModel& model, std::optional<QString> keyFile, bool keychain, QWidget* parent)
    : Sheet(parent, T::replaceTitle), model_(model), oldKeyFile_(std::move(keyFile)),
      generated_(Bootstrap::generatePassphrase(6)), oldFromKeychain_(keychain)
{
    form_ = new QWidget(this);
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    explanation_ = new TintedLabel({}, theme::Font::body, theme::Color::textSecondary, true, form_);
    column->addWidget(explanation_);

    oldPanel_ = new Panel(form_);
    auto* oldColumn = new QVBoxLayout(oldPanel_);
    oldColumn->setContentsMargins(1, 1, 1, 1);
    oldColumn->setSpacing(0);
    fileRow_ = new FormRow(T::oldKeyFile, oldPanel_);
    FormRow* fileRow = fileRow_;
    oldName_ = new TintedLabel({}, theme::Font::mono, theme::Color::textPrimary, false, fileRow);
    fileRow->controls()->addWidget(oldName_, 1);
    auto* choose = button(T::choose, false, fileRow);
    QObject::connect(choose, &QPushButton::clicked, this, &ReplaceKeySheet::chooseKeyFile);
    fileRow->controls()->addWidget(choose);
    oldColumn->addWidget(fileRow);
    oldColumn->addWidget(line(Qt::Horizontal, oldPanel_));
    auto* passRow = new FormRow(T::itsPassphrase, oldPanel_);
    oldPassphrase_ = secureField(T::currentPassphrase, passRow);
    passRow->controls()->addWidget(oldPassphrase_, 1);
    oldColumn->addWidget(passRow);
    column->addWidget(oldPanel_);
    sourceToggle_ = linkButton({}, form_);
    QObject::connect(sourceToggle_, &QPushButton::clicked, this, [this] {
        oldFromKeychain_ = !oldFromKeychain_;
        sync();
    });
    column->addWidget(sourceToggle_, 0, Qt::AlignLeft);

    newSection_ = new SectionLabel(T::newPassphrase, form_);
    column->addWidget(newSection_);
    generatedBox_ = new QWidget(form_);
    auto* generatedColumn = new QVBoxLayout(generatedBox_);
    generatedColumn->setContentsMargins(0, 0, 0, 0);
    generatedColumn->setSpacing(14);
    auto* generatedPanel = new Panel(generatedBox_);
    auto* generatedRow = new QHBoxLayout(generatedPanel);
    generatedRow->setContentsMargins(12, 12, 12, 12);
    generatedRow->setSpacing(10);
    generatedText_ = new SecretText(theme::Font::mono, theme::Color::textPrimary, generatedPanel);
    QObject::connect(generatedText_, &SecretText::copyRequested, this, &ReplaceKeySheet::copyGenerated);
    generatedRow->addWidget(generatedText_, 1);
    auto* another = new IconButton(QStringLiteral("arrow.clockwise"), T::anotherOne, theme::Color::textSecondary, generatedPanel);
    another->setAutoDefault(false);
    QObject::connect(another, &QPushButton::clicked, this, &ReplaceKeySheet::anotherPassphrase);
    generatedRow->addWidget(another);
    auto* copy = button(T::copy, false, generatedPanel);
    QObject::connect(copy, &QPushButton::clicked, this, &ReplaceKeySheet::copyGenerated);
    generatedRow->addWidget(copy);
    generatedColumn->addWidget(generatedPanel);
    copiedNote_ = new CopiedNote(model_.scheduler(), generatedBox_);
    generatedColumn->addWidget(copiedNote_);
    generatedColumn->addWidget(new Explanation(T::saveTheseWords, generatedBox_));
    auto* typeOwn = linkButton(T::typeOwn, generatedBox_);
    QObject::connect(typeOwn, &QPushButton::clicked, this, [this] { setOwnPassphrase(true); });
    generatedColumn->addWidget(typeOwn, 0, Qt::AlignLeft);
    column->addWidget(generatedBox_);

    ownBox_ = new QWidget(form_);
    auto* ownColumn = new QVBoxLayout(ownBox_);
    ownColumn->setContentsMargins(0, 0, 0, 0);
    ownColumn->setSpacing(14);
    auto* ownPanel = new Panel(ownBox_);
    auto* ownRows = new QVBoxLayout(ownPanel);
    ownRows->setContentsMargins(1, 1, 1, 1);
    ownRows->setSpacing(0);
    auto* newRow = new FormRow(T::passphraseLabel, ownPanel);
    newPassphrase_ = secureField(T::atLeast12, newRow);
    newRow->controls()->addWidget(newPassphrase_, 1);
    ownRows->addWidget(newRow);
    ownRows->addWidget(line(Qt::Horizontal, ownPanel));
    auto* repeatRow = new FormRow(T::repeat, ownPanel);
    newRepeat_ = secureField({}, repeatRow);
    repeatRow->controls()->addWidget(newRepeat_, 1);
    ownRows->addWidget(repeatRow);
    ownColumn->addWidget(ownPanel);
    auto* useGenerated = linkButton(T::useGenerated, ownBox_);
    QObject::connect(useGenerated, &QPushButton::clicked, this, [this] { setOwnPassphrase(false); });
    ownColumn->addWidget(useGenerated, 0, Qt::AlignLeft);
    column->addWidget(ownBox_);

    errorLabel_ = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, form_);
    column->addWidget(errorLabel_);
    progress_ = new TintedLabel({}, theme::Font::secondary, theme::Color::textSecondary, false, form_);
    column->addWidget(progress_);

    const ActionBar actions = actionBar(T::cancel, T::saveAndReplace, form_);
    spinner_ = actions.spinner;
    cancel_ = actions.cancel;
    replaceButton_ = actions.action;
    QObject::connect(replaceButton_, &QPushButton::clicked, this, &ReplaceKeySheet::replace);
    column->addLayout(actions.row);
    body()->addWidget(form_);

    for (QLineEdit* field : {oldPassphrase_, newPassphrase_, newRepeat_})
        QObject::connect(field, &QLineEdit::textChanged, this, [this] { sync(); });
    for (auto signal : {&AppModel::rotationProgressChanged, &AppModel::keychainItemsChanged,
                        &AppModel::currentBackupRecipientsChanged, &AppModel::unfinishedReplacementChanged})
        QObject::connect(&model_, signal, this, [this] { sync(); });
    sync();
}

ReplaceKeySheet::~ReplaceKeySheet() { wipe(generated_); }

int ReplaceKeySheet::characters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

bool ReplaceKeySheet::newReady() const
{
    if (!ownPassphrase_) return true;
    return characters(newPassphrase_->text()) >= 12 && newRepeat_->text() == newPassphrase_->text();
}

bool ReplaceKeySheet::resuming() const { return !pending_ && model_.unfinishedReplacement().has_value(); }

bool ReplaceKeySheet::ready() const
{
    if (busy_) return false;
    if (pending_) return true;
    const bool oldKey = oldFromKeychain_ || (oldKeyFile_ && !oldPassphrase_->text().isEmpty());
    return oldKey && newReady();
}

void ReplaceKeySheet::setOwnPassphrase(bool own)
{
    ownPassphrase_ = own;
    sync();
}

void ReplaceKeySheet::anotherPassphrase()
{
    wipe(generated_);
    generated_ = Bootstrap::generatePassphrase(6);
    sync();
}

void ReplaceKeySheet::copyGenerated()
{
    // Concealed, and gone again after the clipboard delay unless replaced.
    const std::optional<int> count = Clipboard::copy(generated_);
    if (!count) {
        error_ = Clipboard::notCopied;
        sync();
        return;
    }
    if (error_ == Clipboard::notCopied) {
        error_.reset();
        sync();
    }
    const int seconds = model_.clipboardSeconds();
    QTimer::singleShot(seconds * 1000, QCoreApplication::instance(), [count = *count] { Clipboard::clear(count); });
    copiedNote_->start(seconds);
}

void ReplaceKeySheet::reject()
{
    if (busy_) return;
    Sheet::reject();
}

void ReplaceKeySheet::done(int result)
{
    // Nothing of the passphrases outlives the sheet on screen.
    forgetPassphrases();
    Sheet::done(result);
}

void ReplaceKeySheet::forgetPassphrases()
{
    wipe(generated_);
    if (reportShown_) return;  // the form and its fields are gone
    generatedText_->clear();
    oldPassphrase_->clear();
    newPassphrase_->clear();
    newRepeat_->clear();
}

void ReplaceKeySheet::sync()
{
    if (report_) {
        if (!reportShown_) showReport();
        return;
    }
    const bool keyringKey = model_.keychainCurrentRecipient().has_value();
    // Begun elsewhere: the old or the new key finishes it.
    const bool resumes = resuming();
    if (resumes)
        explanation_->setText(oldFromKeychain_ ? T::finishFromKeyring : T::finishFromFile);
    else if (model_.isDryRun())
        explanation_->setText(oldFromKeychain_ ? T::replaceRehearsalFromKeyring : T::replaceRehearsalFromFile);
    else
        explanation_->setText(oldFromKeychain_ ? T::replaceFromKeyring : T::replaceFromFile);
    oldPanel_->setVisible(!oldFromKeychain_ && !pending_);
    fileRow_->caption()->setText(resumes ? T::keyFileLabel : T::oldKeyFile);
    oldName_->setText(oldKeyFile_ ? QFileInfo(*oldKeyFile_).fileName() : resumes ? T::chooseOldOrNewKeyFile : T::chooseCurrentKeyFile);
    oldName_->setColor(oldKeyFile_ ? theme::Color::textPrimary : theme::Color::textTertiary);
    sourceToggle_->setVisible(keyringKey && !pending_);
    sourceToggle_->setText(oldFromKeychain_ ? T::useOldKeyFileInstead : T::useKeyringInstead);
    if (generatedText_ && generatedText_->text() != generated_) generatedText_->setText(generated_);
    newSection_->setVisible(!pending_);
    generatedBox_->setVisible(!ownPassphrase_ && !pending_);
    ownBox_->setVisible(ownPassphrase_ && !pending_);
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    const auto& progress = model_.rotationProgress();
    progress_->setVisible(busy_ && progress.has_value());
    if (progress) progress_->setText(T::reencrypting.arg(progress->first).arg(progress->second));
    spinner_->setVisible(busy_);
    cancel_->setEnabled(!busy_);
    replaceButton_->setText(pending_ ? T::finishReplacement : resumes ? T::finishAndSave : T::saveAndReplace);
    replaceButton_->setEnabled(ready());
    fit();
}

void ReplaceKeySheet::chooseKeyFile()
{
    if (const std::optional<QString> file = chooseBackupKeyFile(this, model_, T::chooseCurrentBackupKeyFile)) oldKeyFile_ = *file;
    sync();
}

void ReplaceKeySheet::replace()
{
    if (!ready()) return;
    if (pending_) {
        // The same new key finishes what was begun: no second key is made.
        busy_ = true;
        error_.reset();
        sync();
        start(pending_->source, pending_->identity, pending_->recipient, {{}, pending_->keyFile});
        return;
    }
    AppModel::KeySource source;
    if (!oldFromKeychain_) {
        if (!oldKeyFile_) return;
        source = {AppModel::KeySource::Kind::file, *oldKeyFile_, oldPassphrase_->text()};
    }
    PanelRequest request;
    request.save = true;
    request.title = T::saveNewKey;
    request.message = T::saveNewKeyMessage;
    if (model_.mirrorDestination())
        request.startFolder = *model_.mirrorDestination();
    else if (const auto cloud = Mirror::iCloudDrive(QDir::homePath()))
        request.startFolder = *cloud + QStringLiteral("/Vemra");
    // The day's name may be taken: by the old key, or by a file not ours.
    request.newFile = true;
    request.proposedName = QStringLiteral("vemra-backup-key-") +
                           QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".age");
    const std::optional<QString> destination = runPanel(this, request);
    if (!destination) return;
    // The old key must stay readable until the vault no longer needs it.
    if ((oldKeyFile_ && !oldFromKeychain_ && sameFile(*oldKeyFile_, *destination)) || model_.isKeyFileInMirror(*destination)) {
        error_ = T::keyFileInUse.arg(QFileInfo(*destination).fileName());
        sync();
        return;
    }
    // Nothing starts for a place where the key file would not last. A
    // rehearsal's file goes to its throwaway folder, made for it.
    if (!model_.isDryRun())
        if (std::optional<QString> problem = KeyFilePlace::problem(model_.paths(), model_.mirrorDestination(), *destination)) {
            error_ = std::move(problem);
            sync();
            return;
        }
    busy_ = true;
    error_.reset();
    sync();
    const std::shared_ptr<const QString> passphrase = wipingCopy(ownPassphrase_ ? newPassphrase_->text() : generated_);
    if (resuming()) {
        // A replacement begun elsewhere: the journal's new key goes to the
        // chosen file when the old key finishes it.
        QPointer<ReplaceKeySheet> self(this);
        model_.finishBackupKeyReplacement(
            source, VaultService::NewKeyFile{*destination, *passphrase},
            [self](AppModel::Replacement replacement) {
                if (self) self->finished(std::move(replacement));
            },
            [self](AppModel::ReplaceFailure failure) {
                if (!self) return;
                self->error_ = failure.message;
                self->busy_ = false;
                self->sync();
            });
        return;
    }
    const Bootstrap bootstrap(model_.paths(), processEnvironment());
    const QString target = *destination;
    struct Made {
        Bootstrap::BackupIdentity key;
        AppModel::NewKeyFile file;
    };
    runDetached(
        this,
        [bootstrap, passphrase, target] {
            Made made;
            made.key = bootstrap.createBackupIdentity();
            made.file = AppModel::stageKeyFile(
                bootstrap.paths(), target,
                toByteArray(bootstrap.encryptWithPassphrase(made.key.identity, *passphrase)), passphrase);
            return made;
        },
        [this, source](Made made) { start(source, made.key.identity, made.key.recipient, made.file); },
        [this](std::exception_ptr e) {
            error_ = AppModel::describe(e);
            busy_ = false;
            sync();
        });
}

void ReplaceKeySheet::start(const AppModel::KeySource& source, const Bytes& identity, const QString& recipient,
                            const AppModel::NewKeyFile& file)
{
    QPointer<ReplaceKeySheet> self(this);
    model_.replaceBackupKey(
        source, identity, recipient, file,
        [self](AppModel::Replacement replacement) {
            if (self) self->finished(std::move(replacement));
        },
        [self, source, identity, recipient, file](AppModel::ReplaceFailure failure) {
            if (!self) return;
            self->error_ = failure.message;
            if (failure.unfinished) self->pending_ = Pending{source, identity, recipient, file.destination};
            self->busy_ = false;
            self->sync();
        });
}

void ReplaceKeySheet::finished(AppModel::Replacement replacement)
{
    if (!replacement.keyFile.isEmpty()) savedTo_ = replacement.keyFile;
    AppSettings(model_.isDryRun()).resetRestoreRehearsals();
    report_ = std::move(replacement);
    pending_.reset();
    // The new key file is saved and the vault opens with it.
    forgetPassphrases();
    busy_ = false;
    sync();
}

void ReplaceKeySheet::showReport()
{
    reportShown_ = true;
    title()->setText(T::replacedTitle);
    body()->removeWidget(form_);
    form_->hide();
    form_->deleteLater();
    auto* report = new QWidget(this);
    auto* column = new QVBoxLayout(report);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new CheckRow(true, T::filesReencrypted.arg(BackupStrings::files(report_->report.files)), report));
    // A rehearsal's key file lies in its throwaway folder: the path says so.
    const QString keyFile = !savedTo_           ? QString()
                            : model_.isDryRun() ? formatters::abbreviatingHome(*savedTo_)
                                                : QFileInfo(*savedTo_).fileName();
    column->addWidget(new CheckRow(true, T::newKeyFile.arg(keyFile), report));
    // What the keyring did; a rehearsal's closing words say it was left alone.
    if (!model_.isDryRun()) {
        const AppModel::KeyringStep& keyring = report_->keyring;
        column->addWidget(keyring.kind == AppModel::KeyringStep::Kind::stored
                              ? new CheckRow(true, T::keyringHoldsNewKey, report)
                              : new CheckRow(false, T::newKeyNotInKeyring.arg(keyring.reason), report));
    }
    if (!report_->trashed.isEmpty())
        column->addWidget(new CheckRow(true, T::movedToTrash.arg(report_->trashed.join(QStringLiteral(", "))), report));
    if (report_->keptBecause) column->addWidget(new CheckRow(false, T::oldKeyFilesStay.arg(*report_->keptBecause), report));
    if (!report_->report.left.isEmpty()) {
        column->addWidget(new CheckRow(false, T::leftAsTheyWere, report));
        auto* paths = new WrappingLabel(theme::Font::secondary, "secondary", report);
        paths->setContentsMargins(26, 0, 0, 0);  // under the row's text
        paths->setText(report_->report.left.join(QStringLiteral(", ")));
        column->addWidget(paths);
    }
    const QString closing = model_.isDryRun() ? T::reportRehearsal : T::reportPlain;
    column->addWidget(new TintedLabel(closing, theme::Font::secondary, theme::Color::textSecondary, true, report));
    // A rehearsal's pages are throwaway ones; the real pages keep working.
    if (model_.trustedCircle() && !model_.isDryRun())
        column->addWidget(new TintedLabel(T::pagesWorthless, theme::Font::secondary, theme::Color::danger, true, report));
    body()->addWidget(report);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    auto* done = button(T::done, true);
    done->setDefault(true);
    QObject::connect(done, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(done);
    body()->addLayout(bar);
    done->setFocus();
    fit();
}

}  // namespace vemra::views
