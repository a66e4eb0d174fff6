#pragma once

#include "core/Age.h"
#include "core/Bootstrap.h"
#include "core/Clock.h"
#include "core/Paths.h"
#include "core/Store.h"
#include "core/Subprocess.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include <QDir>
#include <QMap>

#include <stdexcept>

namespace vemra::test {

// A vault set up as the application sets one up: the confirmed and the silent
// key made by the age-plugin-se stand-in, and a plain backup key kept outside
// the vault. The confirmation prompt is the program in `prompt` (/bin/true
// unless a test changes it).
class PluginVault {
public:
    // VEMRA_TEST_PLUGIN_DIR: a copy, for a test run as a user who cannot
    // enter the build tree.
    static inline const QString pluginDir =
        qEnvironmentVariable("VEMRA_TEST_PLUGIN_DIR", QStringLiteral(VEMRA_PLUGIN_DIR));

    PluginVault() : paths_(dir_.file("vault"))
    {
        backupIdentity_ = dir_.file("backup-key");
        backupRecipient_ = keygen(backupIdentity_);
        const Bootstrap bootstrap(paths_, environment(), Age::Terminal::detach, {});
        bootstrap.createKeys();
        bootstrap.createStore(backupRecipient_);
    }

    const Paths& paths() const { return paths_; }
    QString root() const { return paths_.root(); }
    QString backupIdentity() const { return backupIdentity_; }
    QString backupRecipient() const { return backupRecipient_; }

    Environment environment() const
    {
        return {{"PATH", pluginDir + ":/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}, {"AGE_PLUGIN_SE_PROMPT", prompt}};
    }
    Store store(const Clock& clock = {}) const { return Store(paths_, Age(environment(), Age::Terminal::detach, {}), clock); }

    // A vault file opened with the backup key, as a restore would.
    QString decrypt(const QString& file) const
    {
        const SubprocessResult r = Subprocess::run("/usr/bin/age", {"-d", "-i", backupIdentity_, file}, environment());
        if (r.status != 0) throw std::runtime_error("cannot decrypt " + file.toStdString());
        return r.stdoutText();
    }

    // Every file below the root with its bytes, time and mode.
    QMap<QString, QByteArray> snapshot() const { return test::snapshot(paths_.root()); }

    QString prompt = QStringLiteral("/bin/true");

private:
    TempDir dir_;
    Paths paths_;
    QString backupIdentity_, backupRecipient_;
};

}  // namespace vemra::test
