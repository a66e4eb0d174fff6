#pragma once

#include "ScanCandidate.h"

#include "core/Age.h"
#include "core/Paths.h"

#include <QString>

#include <optional>

namespace vemra {

// The last scan, kept between launches in "scan.meta.age" in the vault root,
// encrypted to the metadata recipients so it opens without a prompt. It holds
// masked values only. Not locked: one process, one thread calls it.
class ScanStore {
public:
    static inline const QString fileName = QStringLiteral("scan.meta.age");

    ScanStore(Paths paths, Age age);

    const Paths& paths() const { return paths_; }
    const Age& age() const { return age_; }
    QString file() const;

    // Encrypts first, then replaces the file whole (0600): a failure leaves
    // the previous scan as it was.
    void save(const ScanResult& result) const;
    // Nothing when no scan was saved (no child process then). A file that is
    // not a regular one (a link, a pipe, a device) or larger than
    // `maxFileBytes` gives io, one that does not decrypt ageFailed, one that
    // does not decode ScanDecodingError; the file stays as it is.
    std::optional<ScanResult> load() const;
    static constexpr qint64 maxFileBytes = qint64(256) << 20;
    // Removes the file; never fails.
    void clear() const noexcept;

private:
    Paths paths_;
    Age age_;
};

}  // namespace vemra
