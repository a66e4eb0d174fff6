#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

namespace vemra {

// One member of the trusted circle. Two people may share a name; the id tells
// them apart.
struct TrustedPerson {
    QUuid id;
    QString name;

    // A fresh id, and the name trimmed of surrounding whitespace and line breaks.
    static TrustedPerson make(const QString& name);

    bool operator==(const TrustedPerson&) const = default;
};

size_t qHash(const TrustedPerson& person, size_t seed = 0) noexcept;

}  // namespace vemra
