#pragma once

#include "MirrorReport.h"
#include "core/Clock.h"
#include "core/Environment.h"
#include "core/Paths.h"
#include "platform/FileLock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vemra {

// A ciphertext-only copy of the vault's "store" and "quarantine" in a folder of
// the user's choice ("vault", "quarantine", "manifest.json", and the program in
// "Vemra.app.zip"). Nothing is decrypted. The agent rules, kept in plain text
// beside the store, travel encrypted to the store's recipients as
// "vault/.policy.age". What the store set aside (StoreOperation) stays on
// this computer. Keeps no state between runs: each run recomputes the
// difference from the two trees.
class Mirror {
public:
    struct Manifest {
        int entries = 0;
        std::optional<QDateTime> updated;
        bool operator==(const Manifest&) const = default;
    };

    static inline const QString vaultFolder = QStringLiteral("vault");
    static inline const QString quarantineFolder = QStringLiteral("quarantine");
    static inline const QString manifestFile = QStringLiteral("manifest.json");
    static inline const QString archiveFile = QStringLiteral("Vemra.app.zip");
    // Inside "vault"; no store file starts with a dot at its top but the
    // recipients files, the index and the trusted circle's folder.
    static inline const QString policyCopy = QStringLiteral(".policy.age");
    // The top folder inside the archive.
    static inline const QString archiveTopFolder = QStringLiteral("Vemra");

    // A run's hold on one copy. Runs into one copy take turns (two programs,
    // or two threads): each holds the turn from before its first look at the
    // copy to its end, the program archive included, so that no run takes
    // another's temporary files for those of a killed run. The lock lies in
    // the mirror folder, where every program that writes there finds it;
    // the folder keeps the lock file.
    class Turn {
    public:
        const QString& destination() const { return destination_; }

    private:
        friend class Mirror;
        Turn(QString destination, std::unique_ptr<FileLock> lock)
            : destination_(std::move(destination)), lock_(std::move(lock))
        {
        }

        QString destination_;
        std::unique_ptr<FileLock> lock_;
    };

    static inline const QString lockFile = QStringLiteral(".vemra-mirror.lock");

    // `environment` is for age, which encrypts the agent rules.
    explicit Mirror(Paths paths, Clock clock = {}, Environment environment = processEnvironment());

    const Paths& paths() const { return paths_; }

    // The turn at `destination`, making the folder; none while another run
    // holds it. Refuses as sync() does, before anything is made; fails with
    // io when the lock cannot be had at all (a file system that does not
    // lock files): a run that cannot keep others out does not start.
    std::optional<Turn> tryTurn(const QString& destination) const { return takeTurn(destination, false); }
    // The same, waiting for the run that holds it.
    Turn turn(const QString& destination) const { return std::move(*takeTurn(destination, true)); }

    // Brings "vault" and "quarantine" of the turn's destination in line with
    // the vault and rewrites "manifest.json". The temporary files that a run
    // killed half way left there, and beside the manifest and the archive,
    // go. Refuses (VemraError, nothing touched) while a backup key
    // replacement is unfinished, when the destination lies inside the vault
    // or holds it, and when it holds a "vault" or "quarantine" folder with
    // files (other than a run's temporary ones) that is not recognisably this
    // vault's copy (its ".age-recipients" shares no line with the store's). A
    // folder that cannot be read on either side keeps its copy as it is; the
    // rest is synced, the manifest is kept and the run fails with io("cannot
    // read <folder>: <system text>").
    MirrorReport sync(const Turn& turn) const;
    // A run of its own: waits for its turn, then syncs.
    MirrorReport sync(const QString& destination) const { return sync(turn(destination)); }

    // Whether a run into `destination` would find nothing to copy or remove:
    // the copy holds the vault as it is now. False when either side cannot be
    // read.
    bool upToDate(const QString& destination) const;

    // Zips the installed program with what it needs to run on a computer
    // that has only the base system (ProgramBundle) into
    // destination/"Vemra.app.zip", under one top folder, modes kept. False,
    // doing nothing, when `programFolder` is not an installed program folder
    // (it must hold both "vemra-app" and "vemra", as an installation puts
    // them) or the archive holds what it would hold: the same files, modes
    // and links, each of the same size and CRC-32, whatever their times. age and
    // age-keygen are taken from `environment`'s search path. `writing` is
    // called once it is clear that a new archive will be written. A run calls
    // it under its turn.
    static bool copyApplication(const QString& programFolder, const QString& destination,
                                const Environment& environment, const std::function<void()>& writing = {});

    // The place a run into `destination` writes or clears that holds `path`:
    // the "vault" or "quarantine" folder (at or below it), or the name of the
    // manifest, the program archive or the lock file beside them, or of a
    // temporary file of theirs. Compared as the paths really are, links and
    // ".." resolved. None for anything else, which no run touches.
    static std::optional<QString> ownedPlace(const QString& destination, const QString& path);

    // There is no iCloud Drive on Linux, hence no default mirror folder: the
    // user always chooses one.
    static std::optional<QString> iCloudDrive(const QString& home);
    static std::optional<QString> defaultDestination(const QString& home);

    // The manifest of a mirror folder; none when missing, unreadable or not a
    // JSON object.
    static std::optional<Manifest> manifest(const QString& folder);

private:
    void checkDestination(const QString& destination) const;
    std::optional<Turn> takeTurn(const QString& destination, bool wait) const;
    // Brings "vault/.policy.age" in line with the rules file.
    void syncPolicy(const QString& copy, MirrorReport& report) const;

    Paths paths_;
    Clock clock_;
    Environment environment_;
};

}  // namespace vemra
