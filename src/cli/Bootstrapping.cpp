#include "Bootstrapping.h"

#include "SecretAccess.h"

#include "core/Bootstrap.h"
#include "core/FileIO.h"
#include "core/KnownKeyFiles.h"
#include "core/Reason.h"
#include "core/Text.h"
#include "core/TTY.h"
#include "core/Tool.h"
#include "core/VemraError.h"
#include "platform/Bundle.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <system_error>

namespace vemra::cli {

namespace {

constexpr int passphraseWords = 6;
// Questions are asked again this often; end of input or a closed terminal ends it.
constexpr int attempts = 3;

// "~" as the shell expands it: $HOME, the password database's only when unset.
QString expandedFolder(QString path, const Environment& environment)
{
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/"))) {
        const QString home = environment.value(QStringLiteral("HOME"));
        path.replace(0, 1, home.isEmpty() ? userHomeFolder() : home);
    }
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

QString keyFileName()
{
    return QStringLiteral("vemra-backup-key-%1.age").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

QString keyFileTaken(const QString& keyFile) { return QStringLiteral("%1 already exists; name another folder").arg(keyFile); }

// The backup key file in a folder the user names: a writable one that holds
// no key file of that name yet.
QString askKeyFile(const Environment& environment)
{
    for (int i = 0; i < attempts; ++i) {
        const QString answer = text::trimmedWhitespace(TTY::readLine(QStringLiteral("Folder for the backup key file: ")));
        if (answer.isEmpty()) continue;
        const QString folder = expandedFolder(answer, environment);
        const QString keyFile = QDir(folder).filePath(keyFileName());
        if (!QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable())
            TTY::writeLine(QStringLiteral("%1 is not a folder you can write to.").arg(folder));
        else if (QFileInfo::exists(keyFile) || QFileInfo(keyFile).isSymLink())
            TTY::writeLine(keyFileTaken(keyFile));
        else
            return keyFile;
    }
    throw VemraError::io(QStringLiteral("no folder for the backup key file given; nothing was created"));
}

bool usable(const QString& passphrase)
{
    if (passphrase.isEmpty()) return false;
    for (const char32_t c : passphrase.toUcs4()) {
        if (QChar::category(c) == QChar::Other_Control) return false;
    }
    return true;
}

QString askPassphrase()
{
    if (TTY::confirm(QStringLiteral("Use a generated passphrase?"))) {
        const QString generated = Bootstrap::generatePassphrase(passphraseWords);
        TTY::writeLine(QStringLiteral("Passphrase: ") + generated);
        TTY::writeLine(QStringLiteral("Write it down now; it is not shown again."));
        if (TTY::confirm(QStringLiteral("Have you written it down?"))) return generated;
    }
    for (int i = 0; i < attempts; ++i) {
        const QString first = TTY::readSecret(QStringLiteral("Passphrase for the backup key: "));
        if (!usable(first)) {
            TTY::writeLine(QStringLiteral("The passphrase must not be empty or hold control characters."));
            continue;
        }
        if (TTY::readSecret(QStringLiteral("Repeat the passphrase: ")) == first) return first;
        TTY::writeLine(QStringLiteral("The passphrases differ; try again."));
    }
    throw VemraError::io(QStringLiteral("no passphrase given; nothing was created"));
}

// Asks for the backup key file's folder and passphrase, then creates the
// keys, the backup key file and the store.
void createVault(const Bootstrap& bootstrap, const Paths& paths, const Environment& environment)
{
    TTY::writeLine(QStringLiteral("Creating a vault at %1.").arg(paths.root()));
    TTY::writeLine(QStringLiteral("The backup key opens the whole vault on any computer with age. It is saved"));
    TTY::writeLine(QStringLiteral("as a file protected by a passphrase; keep both apart from this computer."));
    const QString keyFile = askKeyFile(environment);
    const QString passphrase = askPassphrase();

    // The backup key file is written and read back before the store names its
    // recipient: a vault never depends on a key file that does not open.
    bootstrap.createKeys();
    const Bootstrap::BackupIdentity backup = bootstrap.createBackupIdentity();
    const Bytes sealed = bootstrap.encryptWithPassphrase(backup.identity, passphrase);
    try {
        FileIO::createFile(keyFile, view(sealed), 0600);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::file_exists) throw VemraError::io(keyFileTaken(keyFile));
        throw;
    }
    if (bootstrap.decryptWithPassphrase(keyFile, passphrase) != backup.identity) {
        throw VemraError::io(QStringLiteral("the backup key file did not open again: ") + keyFile);
    }
    TTY::writeLine(QStringLiteral("Backup key saved to ") + keyFile);
    // Known as this vault's key file, so the app counts it beside the vault
    // copy. The file works without that; the user is told and goes on.
    try {
        KnownKeyFiles::add(paths, KnownKeyFiles::digest(view(sealed)), backup.recipient);
    } catch (const VemraError& error) {
        TTY::writeLine(QStringLiteral("Not noted as this vault's key file (%1). To make it count, choose it with "
                                      "\"Copy the key file here…\" in the backup settings.")
                           .arg(error.text()));
    }
    bootstrap.createStore(backup.recipient);
}

// Both keys decrypt what is encrypted to them. A declined confirmation is
// the user's answer, not a fault: the vault stays and a later run tests again.
bool keysPass(const Bootstrap& bootstrap, const Paths& paths, const Environment& environment)
{
    bootstrap.testMetadataKey();
    TTY::writeLine(QStringLiteral("Confirm the test of the secret key."));
    try {
        bootstrap.testSecretKey(Reason::setupCheck(preferredLanguages(environment)));
    } catch (const VemraError& error) {
        if (error.kind() != VemraError::Kind::refused) throw;
        TTY::writeLine(QStringLiteral("The vault at %1 is set up; its key test was declined. "
                                      "Run scripts/bootstrap-store.sh again to test it.")
                           .arg(paths.root()));
        return false;
    }
    return true;
}

// How to go on: by name when PATH finds this very program, else by its path.
QString readyLine(const Environment& environment)
{
    const QString self = Bundle::executablePath();
    const std::optional<QString> found = Tool::find(QStringLiteral("vemra"), environment);
    if (self.isEmpty() || (found && QFileInfo(*found).canonicalFilePath() == self))
        return QStringLiteral("The vault is ready: try \"vemra --help\".");
    return QStringLiteral("The vault is ready: try \"%1 --help\". Put %2 on PATH or install the tool (Settings, General).")
        .arg(self, Bundle::executableFolder());
}

}  // namespace

int bootstrap(const QStringList& arguments)
{
    if (!arguments.isEmpty()) throw VemraError::usage(QStringLiteral("usage: scripts/bootstrap-store.sh"));
    const Environment environment = processEnvironment();
    const Paths paths = Paths::fromEnvironment(environment);
    const Presence presence = Presence::choose(environment, Caller::human(), hasControllingTerminal(),
                                               Bundle::executableFolder());
    const Bootstrap bootstrap(paths, presence.environment, presence.terminal);
    if (const QStringList missing = bootstrap.missingTools(); !missing.isEmpty()) {
        throw VemraError::missingTool(missing.join(QStringLiteral(", ")));
    }

    if (bootstrap.hasStore())
        TTY::writeLine(QStringLiteral("A vault already exists at %1; nothing in it is replaced.").arg(paths.root()));
    else
        createVault(bootstrap, paths, environment);
    if (!keysPass(bootstrap, paths, environment)) return VemraError::refused({}).exitCode();
    TTY::writeLine(readyLine(environment));
    return 0;
}

}  // namespace vemra::cli
