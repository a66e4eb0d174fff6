#pragma once

// For tests that run the core driver (VEMRA_CORE_DRIVER) on copies of one
// vault, killed on their way or not.

#include "core/Subprocess.h"
#include "core/backup/Mirror.h"
#include "support/StepKills.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include <QDir>
#include <QFileInfo>

#include <optional>
#include <stdexcept>

namespace vemra::test {

// A vault with agent rules, a sealed file and a file to seal beside it, its
// copy, and a new backup key; every run takes a fresh copy of it all.
class DriverRunsVault {
public:
    // Once the caller has written its entries: the rest, the copy in `copy`.
    void finish(const QString& copy)
    {
        writeFile(vault.paths().policy(), "deny notes/**\n");
        for (const QString& file : {top() + "/sealed.txt", top() + "/work/notes.txt"}) {
            QDir().mkpath(QFileInfo(file).path());
            writeFile(file, "password: hunter2\n");
        }
        const SubprocessResult sealed = drive(vault.root(), {"seal", top() + "/sealed.txt"});
        if (sealed.status != 0) throw std::runtime_error(sealed.stderrText().toStdString());
        newRecipient = keygen(top() + "/new-key");
        Mirror(vault.paths(), {}, vault.environment()).sync(copy);
    }

    QString top() const { return QFileInfo(vault.root()).path(); }

    // A fresh copy of everything beside the vault, in `into`.
    void copyTo(const TempDir& into) const
    {
        if (Subprocess::run("/bin/cp", {"-a", top() + "/.", into.path()}, vault.environment()).status != 0)
            throw std::runtime_error("cannot copy the vault");
    }

    SubprocessResult drive(const QString& root, const QStringList& args, const QByteArray& input = {},
                           const std::optional<Kill>& kill = {}) const
    {
        return runKilled(kill, VEMRA_CORE_DRIVER, args, onVault(vault.environment(), root), input);
    }

    TestVault vault;
    QString newRecipient;
};

}  // namespace vemra::test
