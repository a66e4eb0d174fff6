#pragma once

#include "core/Bytes.h"
#include "core/Environment.h"

#include <QString>

namespace vemra {

// A private 0700 folder for plaintext identities that age must read from a
// file: made with mkdtemp under TMPDIR, else XDG_RUNTIME_DIR (a private
// tmpfs), else /tmp, and removed with its contents when the object dies, on
// every path out; one left by a killed process is removed by the next one of
// its prefix. Throws VemraError::io("cannot create a temporary directory").
class PrivateFolder {
public:
    PrivateFolder(const Environment& environment, const QString& prefix);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const QString& path() const { return path_; }
    QString file(const QString& name) const { return path_ + u'/' + name; }

    // Writes a new file of mode 0600 and returns its path.
    QString write(const QString& name, const Bytes& data) const;

private:
    QString path_;
    int lock_ = -1;  // held while the folder is in use
};

}  // namespace vemra
