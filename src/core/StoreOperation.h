#pragma once

#include "Bytes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vemra {

// One change of the store's files that must happen whole (both files of an
// entry written, moved or deleted together), made safe against a kill by a
// redo record: the new files are staged first, then an fsynced record of
// every step commits the change, then the steps run. A change killed before
// its record left nothing visible; one killed after it is finished by the
// next store call (`finishAll`), never guessed from what the files hold.
//
// Each change lives in its own folder <store>/.pending/<UUID>, locked while
// its process works on it, so a listing in another process never touches it.
// Paths in steps are relative to the store folder.
class StoreOperation {
public:
    // What a finished change was: its kind ("write", "create", "move",
    // "trash", "purge", "restore"), the entry names it was called with and
    // its result (the trash stamp folder, relative to the store).
    struct Done {
        QString kind;
        QStringList names;
        QString result;
        bool is(const QString& k, const QStringList& n) const { return kind == k && names == n; }
    };

    StoreOperation(QString store, Done what);
    StoreOperation(const StoreOperation&) = delete;
    StoreOperation& operator=(const StoreOperation&) = delete;
    // Drops the folder of a change that was never committed.
    ~StoreOperation();

    // Stages `data` under `staged` (a file name of this change) to be put at
    // `target`: replacing what is there, or, with `createOnly`, failing the
    // whole change with EEXIST when something is.
    void place(const QString& staged, const Bytes& data, const QString& target, bool createOnly);
    // As place, with the staged file's content written by `write` into its
    // descriptor, so it never lies in memory whole. What `write` throws
    // passes on and the change stays uncommitted.
    void placeStreamed(const QString& staged, const std::function<void(int fd)>& write, const QString& target,
                       bool createOnly);
    // Moves a file, never over another one.
    void move(const QString& from, const QString& to);
    void remove(const QString& path);
    // After the steps: removes empty folders from `folder` up to the store.
    void prune(const QString& folder);

    // Commits and runs the steps. Errors: std::system_error naming the file
    // ("cannot replace <path>", "cannot move <path>", ...); EEXIST when a
    // target appeared. A failure before any step changed a file drops the
    // change; a later one leaves it for the next call to finish.
    void run();

    // Finishes every committed change no live process holds and drops the
    // uncommitted ones; returns what it finished. Never fails: a change it
    // cannot finish for now stays for the next call. What it cannot use is
    // moved, unread, to the set-aside folder: anything in the folder of changes
    // that is no folder, a record that is no regular file, too large or does
    // not decode, and a record whose steps name anything but entry files
    // below the store, in its own folder or in the trash, or reach a link.
    // What cannot be moved there stays where it is and, with `stuck`, is
    // named there by its path below the store.
    static std::vector<Done> finishAll(const QString& store, QStringList* stuck = nullptr) noexcept;
    static std::optional<Done> finished(const std::vector<Done>& done, const QString& kind, const QStringList& names);

    // The names of what was set aside and not yet taken, each taken once.
    // Never fails.
    static QStringList takeSetAside(const QString& store) noexcept;

    static inline const QString folderName = QStringLiteral(".pending");
    // A change's record, in its folder.
    static inline const QString recordName = QStringLiteral("operation.json");
    // Hidden, so no listing sees it; what was set aside stays there for the
    // user to look at, since a record may stage a secret of theirs.
    static inline const QString setAsideName = QStringLiteral(".set-aside");
    // The largest record a change writes (five steps of two paths of at most
    // 4 KiB each, plus two names and a result), with ample room.
    static constexpr qint64 maxRecordSize = 256 * 1024;

    struct Step {
        QString action;  // "place", "create", "move", "delete", "prune"
        QString from, to;
    };

private:

    QString store_;
    Done what_;
    QString folder_;
    int lock_ = -1;
    std::vector<Step> steps_;
    bool committed_ = false;
};

}  // namespace vemra
