#pragma once

#include "Age.h"
#include "Bytes.h"
#include "Environment.h"
#include "Paths.h"
#include "Tool.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vemra {

// Sets a vault up: the confirmed key ("identities") and the silent metadata key
// ("identities.meta") made by the age-plugin-se stand-in, the store's two
// recipients files (each also naming the backup key), checks that both keys
// decrypt, and the backup identity with its passphrase file. Every step can be
// repeated: what exists is never replaced.
class Bootstrap {
public:
    struct BackupIdentity {
        Bytes identity;     // age-keygen's output, comments included
        QString recipient;  // "age1…"
    };

    static inline const QString defaultDictionary = QStringLiteral("/usr/share/dict/words");

    // `environment` is extended as for every child (Tool::augmentedEnvironment)
    // and used to find the tools. `terminal` is handed to the age runner of the
    // key tests; `systemDirectories` exists for tests that leave the system out.
    Bootstrap(Paths paths, const Environment& environment, Age::Terminal terminal = Age::Terminal::detach,
              const QStringList& systemDirectories = Tool::systemDirectories());

    const Paths& paths() const { return paths_; }
    const Environment& environment() const { return environment_; }

    bool hasSecretIdentity() const;
    bool hasMetadataIdentity() const;
    bool hasStore() const;
    // Of "age", "age-keygen", "age-plugin-se", "age-plugin-tag", the ones not found.
    QStringList missingTools() const;

    // Makes whichever identity file is missing.
    void createKeys() const;
    // The recipient of an identity file: through the plug-in for its own keys,
    // through age-keygen -y for plain age identities.
    QString recipient(const QString& ofIdentityAt) const;
    // Writes the recipients files that are missing. The backup recipient must be
    // one age1… recipient (it goes into every future file's recipients).
    void createStore(const QString& backupRecipient) const;
    void testMetadataKey() const;
    // `reason` is what the confirmation prompt shows.
    void testSecretKey(const QString& reason) const;

    BackupIdentity createBackupIdentity() const;
    // An age passphrase file of `data`, made by "age -p" on a pseudo-terminal.
    // Refuses an empty passphrase or one with control characters.
    Bytes encryptWithPassphrase(const Bytes& data, const QString& passphrase) const;
    Bytes decryptWithPassphrase(const QString& file, const QString& passphrase) const;
    // The file open at `fd`, whatever lies at its name by now.
    Bytes decryptWithPassphrase(int fd, const QString& passphrase) const;
    // The same for a file's bytes read before: what opens is what was read.
    Bytes decryptBytesWithPassphrase(QByteArrayView sealed, const QString& passphrase) const;
    // `words` dictionary words of 4 to 7 lower-case letters, written in plain
    // ASCII letters (accents dropped, words with other letters left out), or
    // 24 characters when the dictionary has 5000 such words or fewer. Without a dictionary,
    // the one VEMRA_WORD_LIST names (a test's own list), else the system's.
    static QString generatePassphrase(int words, const std::optional<QString>& dictionary = std::nullopt);

    // One Bech32 "age1…" token, nothing around it.
    static bool isRecipient(const QString& text);

private:
    QString requireTool(const QString& name) const;
    // `fd`, when not -1, is the child's 4.
    Bytes decryptPassphraseFile(const QString& file, const QString& passphrase, int fd) const;
    void ensureDirectory(const QString& path) const;
    void keygen(const QString& accessControl, const QString& to) const;
    void writeIfMissing(const QString& text, const QString& to) const;
    void testKey(const QString& recipients, const QString& identity, const QString& checkName,
                 const std::optional<QString>& reason, const QString& failure) const;

    Paths paths_;
    Environment environment_;
    Age::Terminal terminal_;
    QStringList systemDirectories_;
};

}  // namespace vemra
