#pragma once

#include "AuditRecord.h"
#include "Caller.h"
#include "Clock.h"
#include "Paths.h"

#include <QString>

#include <optional>
#include <vector>

namespace vemra {

// The append-only access log "audit.log" in the vault root: one line per use
// of a secret, six TAB-separated fields. Shared by the app and the
// command-line tool.
class Audit {
public:
    // Longest field written, in characters; a longer one is cut with "…".
    static constexpr qsizetype fieldLimit = 1000;
    // The most records(n) reads back from the end of the file.
    static constexpr qint64 readLimit = 32 * 1024 * 1024;

    explicit Audit(const Paths& paths, Clock clock = {});

    const QString& url() const { return url_; }

    // Appends one line under an exclusive lock (file created 0600), after a
    // line feed when the file does not end in one. In every field controls
    // (TAB, CR and LF included) become blanks and bidi controls U+FFFD, so no
    // one can forge or hide a record. Never throws and never stops the
    // operation: a lost line is reported as the reason, none when written.
    std::optional<QString> record(const Caller& caller, const QString& verb, const QString& entry,
                                  const QString& command, const QString& result) const noexcept;

    // The well-formed records among the last `last` non-empty lines, oldest
    // first. Reads back from the end only as far as those lines need (at
    // most readLimit bytes). Empty for a missing file or a negative count.
    std::vector<AuditRecord> records(qsizetype last) const;

    // The field as it is written.
    static QString cleaned(const QString& field);

private:
    QString url_;
    Clock clock_;
};

}  // namespace vemra
