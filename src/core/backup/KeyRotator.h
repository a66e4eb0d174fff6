#pragma once

#include "RotationJournal.h"
#include "RotationReport.h"
#include "core/Bytes.h"
#include "core/Clock.h"
#include "core/Environment.h"
#include "core/Paths.h"
#include "core/Tool.h"

#include <QString>

#include <functional>
#include <optional>

namespace vemra {

// Replaces the vault's backup key: every vault and quarantine file is
// re-encrypted so the old backup identity no longer opens it and the new one
// does, then the store's recipients files name the new backup recipient in
// place of the old. The device keys stay as they are.
//
// Everything is decrypted first, so a key that does not open every file
// changes nothing. Before the first file is rewritten the replacement is
// recorded in a journal (RotationJournal); if it stops half way — a crash, a
// failing age run — every file still opens with the device keys and one of the
// two backup keys, and calling rotate again with the same new recipient and
// either the old or the new backup identity finishes it.
class KeyRotator {
public:
    using Progress = std::function<void(int, int)>;

    // `environment` is extended for child processes (Tool::augmentedEnvironment);
    // `systemDirectories` is a parameter only so tests can leave the system out.
    KeyRotator(Paths paths, const Environment& environment, Clock clock = {},
               const QStringList& systemDirectories = Tool::systemDirectories());

    const Paths& paths() const { return paths_; }
    const Environment& environment() const { return environment_; }
    void setJobs(int jobs) { jobs_ = jobs; }
    int jobs() const { return jobs_; }

    // Progress: (i, 2n) while decrypting the n files, (n + i, 2n) while
    // rewriting them, then (2n, 2n). `newIdentity`, when given, must belong to
    // `newRecipient`; with it a rerun after an interruption can finish with the
    // old key alone (without it, only with the new key). The temporary files
    // that killed writers left (of an earlier replacement's journal too,
    // which may hold a new identity sealed to an old key) go first.
    // `beforeRewrite` runs once every file has opened and before the first
    // is rewritten (the new key's file goes in place there); when it throws,
    // nothing is changed.
    RotationReport rotate(const Bytes& oldIdentity, const QString& newRecipient, const Progress& progress = {},
                          const std::optional<Bytes>& newIdentity = std::nullopt,
                          const std::function<void()>& beforeRewrite = {}) const;

    // The replacement that started rewriting this vault and did not finish.
    static std::optional<PendingRotation> unfinishedRotation(const Paths& paths)
    {
        return RotationJournal::pending(paths);
    }

private:
    Paths paths_;
    Environment environment_;
    Clock clock_;
    QStringList systemDirectories_;
    int jobs_;
};

}  // namespace vemra
