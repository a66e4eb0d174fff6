#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vemra {

// The throwaway vault root of a rehearsal (dry run). It holds a decryptable
// copy of a vault (its keys are files), so it is private, locked for as long
// as its process lives and removed when that ends; the root of a rehearsal
// that was killed keeps no lock and is swept by the next start.
class RehearsalRoot {
public:
    static inline const QString prefix = QStringLiteral("vemra-dry-run-");
    static inline const QString lockName = QStringLiteral(".rehearsal.lock");

    // A new root "<folder>/vemra-dry-run-<UUID>", made and locked under a
    // hidden name first, so no sweep ever sees it unlocked. When that fails
    // the path is still given and the vault code makes the folder later.
    explicit RehearsalRoot(const QString& folder);
    ~RehearsalRoot();
    RehearsalRoot(const RehearsalRoot&) = delete;
    RehearsalRoot& operator=(const RehearsalRoot&) = delete;

    const QString& path() const { return path_; }

    // The root of the rehearsal this process runs, while it lives. A
    // rehearsal writes nothing outside it: what the user saves goes there.
    static std::optional<QString> current();
    // While a rehearsal lives, its root stands for the user's settings folder
    // (QSettings' native format, user scope), so that the toolkit's own state,
    // such as the file panels' last folder and history, stays in it. This is
    // the folder it stands for, where the program's own settings stay; none
    // while no rehearsal lives.
    static std::optional<QString> userSettingsFolder();
    // Where a rehearsal puts a file offered under `name`: a new file in
    // `root` under the name's last component, numbered when that is taken,
    // so no path leads out of the folder and no file is replaced.
    static QString savePath(const QString& root, const QString& name);

    // Removes the roots in `folder` (ours, by this user, named as a root
    // is, hidden or not) whose lock nobody holds; returns their paths. A
    // folder without a lock file is left alone.
    static QStringList sweep(const QString& folder);

private:
    QString path_;
    int lock_ = -1;
};

}  // namespace vemra
