#pragma once

#include <QString>

namespace vemra::test {

// A private folder removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const QString& path() const { return path_; }
    QString file(const QString& name) const { return path_ + u'/' + name; }

private:
    QString path_;
};

// Writes a whole file, creating it with `mode`.
void writeFile(const QString& path, const QByteArray& contents, int mode = 0600);
QByteArray readFile(const QString& path);

// A writer at work on the temporary file `path`: written, and held under
// flock as FileIO::TempFile holds its own, until the object dies.
class LiveWriter {
public:
    explicit LiveWriter(const QString& path);
    ~LiveWriter();
    LiveWriter(const LiveWriter&) = delete;
    LiveWriter& operator=(const LiveWriter&) = delete;

private:
    int fd_;
};

}  // namespace vemra::test
