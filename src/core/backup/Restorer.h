#pragma once

#include "RestoreReport.h"
#include "core/Bytes.h"
#include "core/Environment.h"
#include "core/Paths.h"
#include "core/Tool.h"

#include <QString>

#include <functional>
#include <optional>

namespace vemra {

// Rebuilds a vault on this computer from a mirror folder and the backup
// identity: new device keys are made here and every file of the copy is
// decrypted with the backup identity and encrypted to the new keys plus the same
// backup key. The mirror folder is never changed.
class Restorer {
public:
    using KeyMaker = std::function<void(const Paths&)>;
    // (done, total)
    using Progress = std::function<void(int, int)>;

    // `environment` is extended for child processes (Tool::augmentedEnvironment).
    // `createKeys` makes the device keys in the root of the Paths it is given,
    // a fresh folder of the restore's own (Bootstrap::createKeys without it);
    // the keys missing in the vault folder are moved there from it.
    // `systemDirectories` is a parameter only so tests can leave the system out.
    Restorer(QString backup, Paths paths, const Environment& environment, KeyMaker createKeys = {},
             const QStringList& systemDirectories = Tool::systemDirectories());

    const QString& backup() const { return backup_; }
    const Paths& paths() const { return paths_; }
    const Environment& environment() const { return environment_; }

    // How many age runs go at once (default Parallel::defaultJobs()); results
    // and progress are the same for any number.
    void setJobs(int jobs) { jobs_ = jobs; }
    int jobs() const { return jobs_; }

    // True exactly when <folder>/vault/.age-recipients exists.
    static bool looksLikeBackup(const QString& folder);

    // A restore stopped half way (killed, or failed and not run again): it
    // marks the vault root from the moment it makes keys until its store is in
    // place, and its staging folders lie beside the store. The mark records
    // what the restore makes in the root (device keys, agent rules, the
    // quarantine, the second name of rules it found) with its device and
    // inode before it gets its name, so only those, while still the same
    // files, are ever taken for its own. Only a mark that is the user's own
    // regular file with mode 0600 is believed.
    struct Unfinished {
        std::optional<QString> backup;  // the vault copy it restored from, when known
        bool newKeys = false;           // it made device keys, and they are there
        bool operator==(const Unfinished&) const = default;
    };
    static inline const QString unfinishedMarker = QStringLiteral(".restore-unfinished");
    // None once a store is in place. The mark is read as a file anybody may
    // have put there: no link followed, no pipe waited on, a few KiB at most.
    static std::optional<Unfinished> unfinished(const Paths& paths);
    // Removes what an unfinished restore made: its staging folders, the mark
    // (a folder in its place only when empty, else it is named), the
    // temporaries of its writes, the quarantine and agent rules it put in
    // place and the device keys it made unless a quarantine uses them.
    // Rules it found and replaced come back from the regular file
    // it kept them in; when that cannot be, the file is named and the mark
    // stays. Never touches a store in place, nor anything it found.
    static void discardUnfinished(const Paths& paths);
    // What a killed restore leaves that nothing needs: the temporaries of its
    // mark and rules (FileWalk::sweepLeftoversOf), and beside a store in
    // place its mark and the second name it kept of the rules it found.
    // A restore does it before its own writes. Never fails.
    static void sweep(const Paths& paths) noexcept;

    // The recipient of a plain age identity (age-keygen -y, the identity on
    // standard input). missingTool("age-keygen"); io("this is not an age
    // identity: " + the tool's message).
    static QString recipient(const Bytes& ofIdentity, const Environment& environment,
                             const QStringList& systemDirectories = Tool::systemDirectories());

    // Progress is (i, n) for each of the n files of the copy, in order, then
    // (n, n). The new store is built in a staging folder beside it and moved into
    // place only when every file is done, so a failure leaves no store behind
    // (the device keys made stay, and a second attempt reuses them). The agent
    // rules of the copy, when it has them, replace the root's "policy" (rules
    // found there must be a regular file); rules that cannot be read or opened
    // give way to rules that refuse every agent read. A file of the store's
    // unsettled folders (FileTree::unsettled) that the key does not open is
    // left out and named in the report. The vault folder is resolved once, a
    // link at it followed, and all happens below it. Every file of the copy
    // is read as one anybody may have put there: no link followed, no pipe
    // waited on. Each file streams from one age run to the next, so memory
    // does not grow with its size.
    RestoreReport restore(const Bytes& identity, const Progress& progress = {}) const;

private:
    QString backup_;
    Paths paths_;
    Environment environment_;
    KeyMaker createKeys_;
    QStringList systemDirectories_;
    int jobs_;
};

}  // namespace vemra
