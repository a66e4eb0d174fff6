#pragma once

#include "Environment.h"

#include <QString>

namespace vemra {

// Where the vault lives and the name of every fixed file in it. Everything is
// derived from `root` on each access.
class Paths {
public:
    explicit Paths(QString root);

    static Paths fromEnvironment(const Environment& environment);

    const QString& root() const { return root_; }
    QString store() const;
    QString secretIdentity() const;
    QString metadataIdentity() const;
    QString auditLog() const;
    QString policy() const;
    QString trash() const;
    QString metadataIndex() const;
    // The digests of the backup key files known as this vault's (KnownKeyFiles).
    QString knownKeyFiles() const;

    bool operator==(const Paths&) const = default;

private:
    QString root_;
};

}  // namespace vemra
