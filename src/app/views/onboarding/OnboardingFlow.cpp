#include "OnboardingFlow.h"

#include "OnboardingTexts.h"
#include "app/AppModel.h"
#include "app/AppSettings.h"
#include "app/BackupTexts.h"
#include "app/Detached.h"
#include "app/pages/TrustedPrinting.h"
#include "app/views/FilePanels.h"
#include "app/views/Theme.h"
#include "core/Clipboard.h"
#include "core/FileIO.h"
#include "core/KnownKeyFiles.h"
#include "core/Reason.h"
#include "core/Text.h"
#include "core/VemraError.h"
#include "core/backup/BackupKeychain.h"
#include "core/backup/BackupStrings.h"
#include "core/backup/FileTree.h"
#include "core/backup/KeyFilePlace.h"
#include "core/backup/Restorer.h"
#include "core/trusted/AgeIdentity.h"
#include "core/trusted/SLIP39.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <system_error>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace vemra::views {

namespace T = OnboardingTexts;

namespace {

// The lines of a recipients file; none when it cannot be used.
QStringList recipientLines(const QString& file) { return FileTree::recipientLines(file).value_or(QStringList()); }

bool isBlankOrTab(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlankOrTab(text[begin])) ++begin;
    while (end > begin && isBlankOrTab(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

}  // namespace

OnboardingFlow::OnboardingFlow(const Paths& paths, Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      isDryRun_(options_.arguments.contains(QStringLiteral("--dry-run"))),
      bootstrap_(paths, options_.environment)
{
    generatedPassphrase_ = Bootstrap::generatePassphrase(6);
    unfinishedRestore_ = Restorer::unfinished(paths);
    // The vault copy the user keeps is only read, never written; an
    // unfinished restore's own copy comes first.
    for (const std::optional<QString>& folder :
         {unfinishedRestore_ ? unfinishedRestore_->backup : std::nullopt, options_.mirrorDestination})
        if (!restoreFolder_ && folder && Restorer::looksLikeBackup(*folder)) restoreFolder_ = folder;
    findKeyFile();
    restoreAsTrusted_ = options_.arguments.contains(QStringLiteral("--trusted"));
    keysDone_ = bootstrap_.hasSecretIdentity() && bootstrap_.hasMetadataIdentity();
    storeDone_ = bootstrap_.hasStore();
    if (options_.arguments.contains(QStringLiteral("--restore"))) step_ = Step::restore;
    updateKeychainMatch();
}

OnboardingFlow::~OnboardingFlow()
{
    for (QString* text : {&passphrase_, &passphraseRepeat_, &generatedPassphrase_, &restorePassphrase_, &shareText_})
        wipe(*text);
}

template <class T, class Signal>
void OnboardingFlow::assign(T& field, T value, Signal signal)
{
    if (field == value) return;
    field = std::move(value);
    Q_EMIT(this->*signal)();
}

template <class Signal>
void OnboardingFlow::assignSecret(QString& field, const QString& value, Signal signal)
{
    if (field == value) return;
    wipe(field);
    field = value;
    Q_EMIT(this->*signal)();
}

template <class Work, class Apply>
void OnboardingFlow::perform(Work work, Apply apply)
{
    setBusy(true);
    setError(std::nullopt);
    runDetached(
        this, std::move(work),
        [this, apply = std::move(apply)](auto result) mutable {
            apply(std::move(result));
            setBusy(false);
        },
        [this](std::exception_ptr e) {
            setError(describe(e));
            setBusy(false);
        });
}

QString OnboardingFlow::describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SLIP39::Failure& e) {
        return e.description();
    } catch (...) {
        return AppModel::describe(std::current_exception());
    }
}

QStringList OnboardingFlow::languages() const
{
    return options_.languages ? options_.languages() : QLocale::system().uiLanguages();
}

int OnboardingFlow::characters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// --- writes -------------------------------------------------------------------

void OnboardingFlow::setStep(Step step)
{
    const Step before = step_;
    assign(step_, step, &OnboardingFlow::stepChanged);
    if (step == Step::finish && before != Step::finish && !storeDone_) createStore();
}

void OnboardingFlow::setBusy(bool busy) { assign(busy_, busy, &OnboardingFlow::busyChanged); }
void OnboardingFlow::setError(const std::optional<QString>& text) { assign(error_, text, &OnboardingFlow::errorChanged); }
void OnboardingFlow::setPassphrase(const QString& text)
{
    assignSecret(passphrase_, text, &OnboardingFlow::passphraseChanged);
}
void OnboardingFlow::setPassphraseRepeat(const QString& text)
{
    assignSecret(passphraseRepeat_, text, &OnboardingFlow::passphraseRepeatChanged);
}
void OnboardingFlow::setOwnPassphrase(bool own) { assign(ownPassphrase_, own, &OnboardingFlow::ownPassphraseChanged); }
void OnboardingFlow::setGeneratedPassphrase(const QString& text)
{
    assignSecret(generatedPassphrase_, text, &OnboardingFlow::generatedPassphraseChanged);
}
void OnboardingFlow::setRestoreKeyFile(const std::optional<QString>& file)
{
    assign(restoreKeyFile_, file, &OnboardingFlow::restoreKeyFileChanged);
}
void OnboardingFlow::setRestorePassphrase(const QString& text)
{
    assignSecret(restorePassphrase_, text, &OnboardingFlow::restorePassphraseChanged);
}
void OnboardingFlow::setRestoreAsTrusted(bool trusted)
{
    assign(restoreAsTrusted_, trusted, &OnboardingFlow::restoreAsTrustedChanged);
}
void OnboardingFlow::setShareText(const QString& text)
{
    assignSecret(shareText_, text, &OnboardingFlow::shareTextChanged);
}
void OnboardingFlow::setRestoreProgress(const Progress& progress)
{
    assign(restoreProgress_, progress, &OnboardingFlow::restoreProgressChanged);
}

void OnboardingFlow::setRestoreFolder(const std::optional<QString>& folder)
{
    assign(restoreFolder_, folder, &OnboardingFlow::restoreFolderChanged);
    findKeyFile();
    updateKeychainMatch();
}

void OnboardingFlow::findKeyFile()
{
    if (restoreKeyFile_ || !restoreFolder_) return;
    // Key files lie beside the copy under any name; the last in name order,
    // as the backup pane offers it.
    // Only regular files: a link could lead anywhere, to /dev/zero too.
    QStringList names = QDir(*restoreFolder_).entryList({QStringLiteral("*.age")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    if (names.isEmpty()) return;
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return text::compareCodePoints(a, b) < 0; });
    setRestoreKeyFile(*restoreFolder_ + u'/' + names.last());
}

// --- computed -----------------------------------------------------------------

std::optional<QString> OnboardingFlow::passphraseProblem() const
{
    if (passphrase_.isEmpty()) return std::nullopt;
    if (characters(passphrase_) < 12) return T::tooShort;
    if (passphraseRepeat_.isEmpty() || passphrase_ == passphraseRepeat_) return std::nullopt;
    return T::differ;
}

bool OnboardingFlow::passphraseReady() const
{
    if (!ownPassphrase_) return true;
    return characters(passphrase_) >= 12 && passphrase_ == passphraseRepeat_;
}

QString OnboardingFlow::effectivePassphrase() const { return ownPassphrase_ ? passphrase_ : generatedPassphrase_; }

QStringList OnboardingFlow::shareLines() const
{
    // Every Unicode line break: LF, VT, FF, CR (alone or before LF), NEL, LS, PS.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\n\\x{0B}\\x{0C}\\r\\x{85}\\x{2028}\\x{2029}]"));
    QStringList lines;
    for (const QString& piece : shareText_.split(breaks, Qt::SkipEmptyParts)) {
        const QString line = trimBlanks(piece);
        if (!line.isEmpty()) lines << line;
    }
    return lines;
}

OnboardingFlow::ShareStatus OnboardingFlow::shareStatus() const
{
    const QStringList lines = shareLines();
    if (lines.isEmpty()) return {T::onePagePerLine, false};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        try {
            SLIP39::parse(lines[i]);
        } catch (const SLIP39::Failure& failure) {
            return {T::lineFailure.arg(i + 1).arg(failure.description()), false};
        }
    }
    SLIP39::Progress progress;
    try {
        progress = SLIP39::progress(lines);
    } catch (const SLIP39::Failure& failure) {
        return {failure.description(), false};
    }
    QString text = QString::number(progress.accepted) + QStringLiteral(" page") +
                   (progress.accepted == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" accepted");
    if (progress.missing == 0) return {text + QStringLiteral(". That is enough."), true};
    return {text + QStringLiteral(", ") + QString::number(progress.missing) + QStringLiteral(" more needed."), false};
}

bool OnboardingFlow::restoreReady() const
{
    if (!restoreFolder_ || !Restorer::looksLikeBackup(*restoreFolder_)) return false;
    if (restoreAsTrusted_) return shareStatus().complete;
    return restoreKeyFile_.has_value() && !restorePassphrase_.isEmpty();
}

std::optional<QString> OnboardingFlow::handOverProblem() const
{
    if (!backupRecipient_) return std::nullopt;
    const QString recipients = bootstrap_.paths().store() + QStringLiteral("/.age-recipients");
    if (recipientLines(recipients).contains(*backupRecipient_)) return std::nullopt;
    return T::otherBackupKey.arg(formatters::abbreviatingHome(bootstrap_.paths().store()));
}

// --- setup --------------------------------------------------------------------

void OnboardingFlow::next()
{
    if (step_ == Step::welcome && leftoverBlocksSetup()) return;
    setError(std::nullopt);
    if (step_ != Step::restore) setStep(Step(int(step_) + 1));
}

bool OnboardingFlow::leftoverBlocksSetup()
{
    if (!unfinishedRestore_) return false;
    setError(T::restoreLeftoverFirst);
    return true;
}

void OnboardingFlow::createKeys()
{
    if (leftoverBlocksSetup()) return;
    perform([bootstrap = bootstrap_] {
        bootstrap.createKeys();
        return true;
    }, [this](bool) { assign(keysDone_, true, &OnboardingFlow::keysDoneChanged); });
}

void OnboardingFlow::saveBackup()
{
    PanelRequest request;
    request.save = true;
    request.title = T::saveTheBackupKey;
    request.message = T::saveMessage;
    request.newFile = true;
    request.proposedName = QStringLiteral("vemra-backup-key-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                           QStringLiteral(".age");
    const std::optional<QString> destination = runPanel(panelParent_, request);
    if (!destination) return;
    // A rehearsal's file goes to its throwaway folder, made for it.
    if (!isDryRun_)
        if (const std::optional<QString> problem =
                KeyFilePlace::problem(bootstrap_.paths(), options_.mirrorDestination, *destination)) {
            setError(problem);
            return;
        }

    struct Saved {
        QString file;
        QString recipient;
        QByteArray digest;
        std::optional<QString> notNoted;
        bool keyringAvailable = false;
        bool keychainSaved = false;
        std::optional<QString> keychainError;
    };
    const bool dryRun = isDryRun_;
    perform(
        [bootstrap = bootstrap_, passphrase = wipingCopy(effectivePassphrase()), file = *destination, dryRun,
         earlier = backupDigest_] {
            Bootstrap::BackupIdentity key = bootstrap.createBackupIdentity();
            const Bytes sealed = bootstrap.encryptWithPassphrase(key.identity, *passphrase);
            // Whole or not at all, and never over a file that appeared meanwhile.
            try {
                FileIO::createFile(file, view(sealed), 0600);
            } catch (const std::system_error& e) {
                if (e.code() == std::errc::file_exists) throw VemraError::io(BackupStrings::keyFileExists.arg(file));
                throw VemraError::io(QString::fromUtf8(e.what()));
            }
            // Only a file that opens again lets the passphrase go.
            if (bootstrap.decryptWithPassphrase(file, *passphrase) != key.identity)
                throw VemraError::io(T::keyFileDidNotOpen.arg(file));
            Saved saved{file, key.recipient, KnownKeyFiles::digest(view(sealed))};
            // The vault's key file from now on; the one saved before in this
            // setup opens no vault.
            try {
                KnownKeyFiles::add(bootstrap.paths(), saved.digest, key.recipient, earlier);
            } catch (...) {
                saved.notNoted = describe(std::current_exception());
            }
            saved.keyringAvailable = BackupKeychain::accessGroup().has_value();
            // A rehearsal's key opens only a throwaway vault: it stays out of the keyring.
            if (saved.keyringAvailable && !dryRun) {
                try {
                    BackupKeychain::store(key.identity, key.recipient, QStringLiteral("Vemra backup key"));
                    saved.keychainSaved = true;
                } catch (...) {
                    saved.keychainError = describe(std::current_exception());
                }
            }
            return saved;
        },
        [this](Saved saved) {
            keyringAvailable_ = saved.keyringAvailable;
            backupDigest_ = saved.digest;
            // Saved all the same: the file works, it is only not known here.
            if (saved.notNoted) setError(BackupTexts::keyFileNotNoted.arg(QFileInfo(saved.file).fileName(), *saved.notNoted));
            assign(backupSavedTo_, std::optional<QString>(saved.file), &OnboardingFlow::backupSavedToChanged);
            assign(backupRecipient_, std::optional<QString>(saved.recipient), &OnboardingFlow::backupRecipientChanged);
            assign(keychainSaved_, saved.keychainSaved, &OnboardingFlow::keychainSavedChanged);
            assign(keychainError_, saved.keychainError, &OnboardingFlow::keychainErrorChanged);
            setPassphrase({});
            setPassphraseRepeat({});
            // The user has had it; the file holds the key now.
            setGeneratedPassphrase({});
        });
}

void OnboardingFlow::createStore()
{
    if (!backupRecipient_ || leftoverBlocksSetup()) return;
    perform(
        [bootstrap = bootstrap_, recipient = *backupRecipient_] {
            bootstrap.createStore(recipient);
            bootstrap.testMetadataKey();
            return true;
        },
        [this](bool) {
            // A store left by an earlier attempt keeps its own recipients.
            if (const std::optional<QString> problem = handOverProblem()) {
                setError(problem);
                return;
            }
            assign(storeDone_, true, &OnboardingFlow::storeDoneChanged);
        });
}

void OnboardingFlow::confirmTouchID()
{
    perform(
        [bootstrap = bootstrap_, reason = Reason::setupCheck(languages())] {
            bootstrap.testSecretKey(reason);
            return true;
        },
        [this](bool) { assign(touchIDConfirmed_, true, &OnboardingFlow::touchIDConfirmedChanged); });
}

bool OnboardingFlow::copyGeneratedPassphrase()
{
    const std::optional<int> count = Clipboard::copy(generatedPassphrase_);
    if (!count) {
        setError(Clipboard::notCopied);
        return false;
    }
    if (error_ == Clipboard::notCopied) setError(std::nullopt);
    const int seconds = options_.clipboardSeconds ? options_.clipboardSeconds() : AppSettings().clipboardSeconds();
    QTimer::singleShot(seconds * 1000, QCoreApplication::instance(), [count = *count] { Clipboard::clear(count); });
    return true;
}

// --- restore ------------------------------------------------------------------

void OnboardingFlow::updateKeychainMatch()
{
    const int generation = ++keychainMatchGeneration_;
    assign(keychainRecipient_, std::optional<QString>(), &OnboardingFlow::keychainRecipientChanged);
    if (!restoreFolder_ || !Restorer::looksLikeBackup(*restoreFolder_)) return;
    // The keyring may take a moment to answer (or to be found missing).
    runDetached(
        this,
        [folder = *restoreFolder_]() -> std::optional<QString> {
            if (!BackupKeychain::accessGroup()) return std::nullopt;
            const QStringList lines = recipientLines(folder + QStringLiteral("/vault/.age-recipients"));
            if (lines.isEmpty()) return std::nullopt;
            for (const BackupKeychain::Item& item : BackupKeychain::items())
                if (lines.contains(item.recipient)) return item.recipient;
            return std::nullopt;
        },
        [this, generation](std::optional<QString> recipient) {
            if (generation == keychainMatchGeneration_)
                assign(keychainRecipient_, recipient, &OnboardingFlow::keychainRecipientChanged);
        },
        [](std::exception_ptr) {});
}

void OnboardingFlow::chooseRestoreFolder()
{
    PanelRequest request;
    request.folder = true;
    request.message = T::chooseCopyFolder;
    const std::optional<QString> chosen = runPanel(panelParent_, request);
    if (!chosen) return;
    const QString inside = *chosen + QStringLiteral("/Vemra");
    if (Restorer::looksLikeBackup(*chosen) || !Restorer::looksLikeBackup(inside))
        setRestoreFolder(*chosen);
    else
        setRestoreFolder(inside);
}

void OnboardingFlow::chooseRestoreKey()
{
    PanelRequest request;
    request.message = T::chooseBackupKeyFile;
    if (restoreFolder_) request.startFolder = *restoreFolder_;
    if (const std::optional<QString> file = runPanel(panelParent_, request)) setRestoreKeyFile(*file);
}

void OnboardingFlow::addSharesFromPhoto()
{
    PanelRequest request;
    request.message = T::choosePhoto;
    request.nameFilter = QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.heif *.tif *.tiff *.webp *.bmp *.gif)");
    const QStringList files = runPanelForFiles(panelParent_, request);
    if (files.isEmpty()) return;
    QStringList found;
    for (const QString& file : files) found << TrustedPrinting::mnemonics(file);
    if (found.isEmpty()) {
        setError(T::noCodeFound);
        return;
    }
    setError(std::nullopt);
    QString text = shareText_;
    QStringList present = shareLines();
    for (const QString& code : found) {
        if (present.contains(code)) continue;
        if (!text.isEmpty() && !text.endsWith(u'\n')) text += u'\n';
        text += code + u'\n';
        present << code;
    }
    setShareText(text);
}

void OnboardingFlow::restoreWithKeychain()
{
    if (!keychainRecipient_) return;
    setBusy(true);
    setError(std::nullopt);
    runDetached(
        this,
        [recipient = *keychainRecipient_, reason = Reason::keychainRead(languages()),
         environment = options_.environment]() -> std::optional<Bytes> {
            BackupKeychain::authenticate(reason, environment);
            return BackupKeychain::identity(recipient);
        },
        [this](std::optional<Bytes> identity) {
            setBusy(false);
            if (!identity) {
                setError(T::keyringHoldsNoKey);
                return;
            }
            restore(std::move(identity), false);
        },
        [this](std::exception_ptr e) {
            setError(describe(e));
            setBusy(false);
        });
}

void OnboardingFlow::restore(std::optional<Bytes> identity, bool trusted)
{
    if (!restoreFolder_) return;
    struct Inputs {
        std::optional<Bytes> identity;
        bool trusted;
        std::optional<QString> keyFile;
        std::shared_ptr<const QString> passphrase;
        QStringList lines;
        QString folder;
    };
    Inputs in{std::move(identity), trusted, restoreKeyFile_, wipingCopy(restorePassphrase_), shareLines(),
              *restoreFolder_};
    // Progress goes to the GUI thread one report at a time, in the order made.
    QPointer<OnboardingFlow> self(this);
    auto report = [self](int done, int total) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, done, total] {
                if (self) self->setRestoreProgress(std::make_pair(done, total));
            },
            Qt::QueuedConnection);
    };
    const std::optional<QString> keyFile = in.keyFile;
    struct Restored {
        RestoreReport report;
        std::optional<QString> notNoted;
    };
    perform(
        [in = std::move(in), bootstrap = bootstrap_, report]() mutable {
            Bytes key;
            std::optional<QByteArray> digest;
            if (in.identity) {
                key = std::move(*in.identity);
            } else if (in.trusted) {
                key = AgeIdentity::identity(SLIP39::combine(in.lines, QString()));
            } else {
                if (!in.keyFile) throw VemraError::io(T::chooseKeyFileError);
                const std::optional<QByteArray> before = KnownKeyFiles::digestOf(*in.keyFile);
                key = bootstrap.decryptWithPassphrase(*in.keyFile, *in.passphrase);
                // The bytes that opened, unless they changed meanwhile.
                if (before && before == KnownKeyFiles::digestOf(*in.keyFile)) digest = before;
            }
            in.passphrase.reset();
            for (QString& line : in.lines) wipe(line);
            const Restorer restorer(in.folder, bootstrap.paths(), bootstrap.environment());
            Restored restored{restorer.restore(key, report), std::nullopt};
            // The restore took its key for the copy's: the file is this vault's.
            if (digest) {
                try {
                    KnownKeyFiles::add(bootstrap.paths(), *digest, Restorer::recipient(key, bootstrap.environment()));
                } catch (...) {
                    restored.notNoted = describe(std::current_exception());
                }
            }
            return restored;
        },
        [this, trusted, keyFile](Restored restored) {
            const RestoreReport& result = restored.report;
            if (restored.notNoted && keyFile)
                setError(BackupTexts::keyFileNotNoted.arg(QFileInfo(*keyFile).fileName(), *restored.notNoted));
            assign(restoreReport_, std::optional<RestoreReport>(result), &OnboardingFlow::restoreReportChanged);
            setRestorePassphrase({});
            setShareText({});
            if (isDryRun_) AppSettings(true).recordRestoreRehearsal(trusted, QDateTime::currentDateTime());
            assign(unfinishedRestore_, std::optional<Restorer::Unfinished>(), &OnboardingFlow::unfinishedRestoreChanged);
        });
}

void OnboardingFlow::restartRestore()
{
    setError(std::nullopt);
    setStep(Step::restore);
}

void OnboardingFlow::discardUnfinishedRestore()
{
    perform(
        [paths = bootstrap_.paths()] {
            Restorer::discardUnfinished(paths);
            return true;
        },
        [this](bool) {
            assign(keysDone_, bootstrap_.hasSecretIdentity() && bootstrap_.hasMetadataIdentity(),
                   &OnboardingFlow::keysDoneChanged);
            assign(unfinishedRestore_, Restorer::unfinished(bootstrap_.paths()), &OnboardingFlow::unfinishedRestoreChanged);
        });
}

}  // namespace vemra::views
