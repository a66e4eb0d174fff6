#pragma once

#include "AuditRecord.h"
#include "Caller.h"
#include "Clock.h"
#include "Paths.h"

#include <QString>

#include <vector>

namespace vemra {

// The append-only access log "audit.log" in the vault root: one line per use
// of a secret, six TAB-separated fields. Shared by the app and the
// command-line tool.
class Audit {
public:
    explicit Audit(const Paths& paths, Clock clock = {});

    const QString& url() const { return url_; }

    // Appends one line with one write(2) in append mode (file created 0600).
    // TABs and line feeds in any field become spaces. Never fails: a line
    // that cannot be written is lost silently.
    void record(const Caller& caller, const QString& verb, const QString& entry, const QString& command,
                const QString& result) const noexcept;

    // The well-formed records among the last `last` non-empty lines, oldest
    // first. Empty for a missing file or a negative count.
    std::vector<AuditRecord> records(qsizetype last) const;

private:
    QString url_;
    Clock clock_;
};

}  // namespace vemra
