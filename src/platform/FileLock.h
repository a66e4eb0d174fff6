#pragma once

#include <QString>

namespace vemra {

// An exclusive flock(2) on the file at a path, held until this object goes or
// the process ends. A lock counts only on the file that is at the path: one
// on a file removed or replaced meanwhile keeps nobody else out.
class FileLock {
public:
    enum class Outcome { taken, busy, failed };

    explicit FileLock(QString path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock without waiting, making the file (0600) when it is
    // missing; a link at the path is refused. Taken again on the file now at
    // the path when the one held is no longer there.
    Outcome tryTake() { return lock(false); }
    // The same, waiting while another holds it: taken or failed.
    Outcome take() { return lock(true); }
    // True while the lock is held on the file that is at the path.
    bool held() const;
    // Why the last take failed.
    const QString& error() const { return error_; }
    const QString& path() const { return path_; }

private:
    Outcome lock(bool wait);

    QString path_;
    int fd_ = -1;
    QString error_;
};

}  // namespace vemra
