#pragma once

// Stand-ins for the credential scanner's types and loaders until the scanner
// lands; AppModel and VaultService use only what is declared here.

#include "core/Age.h"
#include "core/Paths.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vemra::seam {

struct QuarantineItem {
    QString id;
    QString originalPath;
    qint64 size = 0;
    QDateTime sealedAt;
    std::optional<QString> note;
    bool operator==(const QuarantineItem&) const = default;
};

struct ScanCandidate {
    QString id;
    QString path;  // the scanned file
    bool operator==(const ScanCandidate&) const = default;
};

struct ScanResult {
    std::vector<ScanCandidate> candidates;
    QSet<QString> decided;  // ids of candidates with a decision

    // The undecided candidates, in scan order.
    std::vector<ScanCandidate> pending() const;
    bool operator==(const ScanResult&) const = default;
};

struct ScanProgress {
    int files = 0;
    int total = 0;
    bool operator==(const ScanProgress&) const = default;
};

// What the refresh reads of the scanner, on the vault worker.
class ScanSeam {
public:
    virtual ~ScanSeam() = default;
    // The sealed files; throws when the manifest cannot be read.
    virtual std::vector<QuarantineItem> quarantineItems(const Paths& paths, const Age& age) const = 0;
    // The saved scan, none when there is none; throws when it cannot be read.
    virtual std::optional<ScanResult> loadScan(const Paths& paths, const Age& age) const = 0;
};

// No scanner yet: no sealed files, no saved scan.
std::shared_ptr<const ScanSeam> noScanner();

}  // namespace vemra::seam
