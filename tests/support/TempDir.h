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

}  // namespace vemra::test
