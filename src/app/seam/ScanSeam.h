#pragma once

// What the refresh reads of the credential scanner's stores. The scan result
// is the scanner's own type; the sealed-file quarantine and the saved-scan
// store are not built yet, so this seam stands in for them until they land.

#include "core/Age.h"
#include "core/Paths.h"
#include "core/scan/ScanCandidate.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vemra::seam {

// Stand-in for the quarantine's record of one sealed file.
struct QuarantineItem {
    QString id;
    QString originalPath;
    qint64 size = 0;
    QDateTime sealedAt;
    std::optional<QString> note;
    bool operator==(const QuarantineItem&) const = default;
};

// Runs on the vault worker.
class ScanSeam {
public:
    virtual ~ScanSeam() = default;
    // The sealed files; throws when the manifest cannot be read.
    virtual std::vector<QuarantineItem> quarantineItems(const Paths& paths, const Age& age) const = 0;
    // The saved scan, none when there is none; throws when it cannot be read.
    virtual std::optional<ScanResult> loadScan(const Paths& paths, const Age& age) const = 0;
    // Replaces the saved scan whole.
    virtual void saveScan(const ScanResult& result, const Paths& paths, const Age& age) const = 0;
};

// No sealed files yet; the saved scan "scan.meta.age" in the vault root,
// sealed to the store's metadata recipients and opened with the silent
// metadata key.
std::shared_ptr<const ScanSeam> scanStores();

}  // namespace vemra::seam
