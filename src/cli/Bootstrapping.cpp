#include "Bootstrapping.h"

#include "SecretAccess.h"

#include "core/Bootstrap.h"
#include "core/FileIO.h"
#include "core/Reason.h"
#include "core/Text.h"
#include "core/TTY.h"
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

QString expandedFolder(QString path)
{
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/"))) path.replace(0, 1, userHomeFolder());
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

QString askFolder()
{
    for (int i = 0; i < attempts; ++i) {
        const QString answer = text::trimmedWhitespace(TTY::readLine(QStringLiteral("Folder for the backup key file: ")));
        if (answer.isEmpty()) continue;
        const QString folder = expandedFolder(answer);
        if (QFileInfo(folder).isDir() && QFileInfo(folder).isWritable()) return folder;
        TTY::writeLine(QStringLiteral("%1 is not a folder you can write to.").arg(folder));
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

}  // namespace

int bootstrap(const QStringList& arguments)
{
    if (!arguments.isEmpty()) throw VemraError::usage(QStringLiteral("usage: scripts/bootstrap-store.sh"));
    const Environment environment = processEnvironment();
    const Paths paths = Paths::fromEnvironment(environment);
    const Presence presence = Presence::choose(environment, Caller::human(), hasControllingTerminal(),
                                               Bundle::executableFolder());
    const Bootstrap bootstrap(paths, presence.environment, presence.terminal);
    if (bootstrap.hasStore()) throw VemraError::io(QStringLiteral("a vault already exists at ") + paths.root());
    if (const QStringList missing = bootstrap.missingTools(); !missing.isEmpty()) {
        throw VemraError::missingTool(missing.join(QStringLiteral(", ")));
    }

    TTY::writeLine(QStringLiteral("Creating a vault at %1.").arg(paths.root()));
    TTY::writeLine(QStringLiteral("The backup key opens the whole vault on any computer with age. It is saved"));
    TTY::writeLine(QStringLiteral("as a file protected by a passphrase; keep both apart from this computer."));
    const QString folder = askFolder();
    const QString keyFile = QDir(folder).filePath(
        QStringLiteral("vemra-backup-key-%1.age").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    const VemraError keyFileExists =
        VemraError::io(QStringLiteral("%1 already exists; name another folder").arg(keyFile));
    if (QFileInfo::exists(keyFile)) throw keyFileExists;
    const QString passphrase = askPassphrase();

    // The backup key file is written and read back before the store names its
    // recipient: a vault never depends on a key file that does not open.
    bootstrap.createKeys();
    const Bootstrap::BackupIdentity backup = bootstrap.createBackupIdentity();
    const Bytes sealed = bootstrap.encryptWithPassphrase(backup.identity, passphrase);
    try {
        FileIO::createFile(keyFile, view(sealed), 0600);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::file_exists) throw keyFileExists;
        throw;
    }
    if (bootstrap.decryptWithPassphrase(keyFile, passphrase) != backup.identity) {
        throw VemraError::io(QStringLiteral("the backup key file did not open again: ") + keyFile);
    }
    TTY::writeLine(QStringLiteral("Backup key saved to ") + keyFile);

    bootstrap.createStore(backup.recipient);
    bootstrap.testMetadataKey();
    TTY::writeLine(QStringLiteral("Confirm the test of the secret key."));
    bootstrap.testSecretKey(Reason::setupCheck(preferredLanguages(environment)));
    TTY::writeLine(QStringLiteral("The vault is ready: try \"vemra --help\"."));
    return 0;
}

}  // namespace vemra::cli
