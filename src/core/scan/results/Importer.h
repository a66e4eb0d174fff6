#pragma once

#include "AuditTrail.h"
#include "ScanCandidate.h"
#include "core/scan/read/TextExtractor.h"

#include "core/Bytes.h"
#include "core/EntryName.h"
#include "core/Store.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vemra {

// Turns an accepted scan candidate into a vault entry. The scan kept only a
// masked value, so the file is read and searched again, the same way the
// scanner read it, for the value itself.
class Importer {
public:
    struct Options {
        // Must match the scanner's, so the file reads to the same lines.
        TextExtractor::Options extraction;
        // Written as "~" at the start of "imported_from"; empty: the user's home.
        QString home;
        // Where a successful import is recorded ("import").
        std::optional<AuditTrail> audit;
    };
    using Fields = std::vector<std::pair<QString, QString>>;

    explicit Importer(Store store);
    Importer(Store store, Options options);

    // Writes the candidate's value (or `valueOverride`) under `name`, with
    // metadata in this order: imported_from, the candidate's labels but "key"
    // and "source" as a scan keeps them (secretShapes::kept) and as its
    // context shows them (contextWindow::shown), filename
    // (whole-file kinds), description, the non-empty
    // extra fields. Never replaces an entry: alreadyExists("entry <name>").
    // Nothing is written unless every check and read succeeded.
    EntryName accept(const ScanCandidate& candidate, const QString& name, const Fields& extraFields,
                     const std::optional<QString>& description, const std::optional<Bytes>& valueOverride);
    // The candidate's value now: the file's bytes for a whole-file kind, else
    // the matching finding's text. io("the file changed since the scan. Scan
    // again.") when no finding matches, or more than one could be meant.
    Bytes value(const ScanCandidate& candidate);

    const Store& store() const { return store_; }

    // `path` with a leading home folder written as "~".
    static QString abbreviated(const QString& path, const QString& home);

private:
    // Age reads a whole-file candidate's file into `output`, once it is
    // still the file the scan saw; io("the file changed since the scan. Scan
    // again.") when it is not, or when it changed while being read.
    void streamFile(const ScanCandidate& candidate, int output, const QString& recipients) const;
    // Before anything is written: the file is still of its kind and size.
    void checkWholeFile(const ScanCandidate& candidate) const;

    Store store_;
    Options options_;
    TextExtractor extractor_;
};

}  // namespace vemra
