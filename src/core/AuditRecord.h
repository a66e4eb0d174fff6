#pragma once

#include <QString>

namespace vemra {

// One line of the audit log, field for field as in the file.
struct AuditRecord {
    QString time;  // YYYY-MM-DDTHH:MM:SSZ
    QString caller;
    QString verb;
    QString entry;
    QString command;
    QString result;

    bool operator==(const AuditRecord&) const = default;
};

}  // namespace vemra
