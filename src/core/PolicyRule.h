#pragma once

#include <QString>

#include <optional>

namespace vemra {

// One agent rule: allow or deny entries matching a glob, optionally only for
// one command (compared by its last path component; "*" means any command).
struct PolicyRule {
    enum class Kind { allow, deny };

    // "allow" / "deny".
    static QString rawValue(Kind kind);
    // The kind for exactly "allow" or "deny"; absent for any other text.
    static std::optional<Kind> kindFromRaw(const QString& raw);

    Kind kind = Kind::allow;
    QString pattern;
    std::optional<QString> command;  // absent: any command

    // The rule as one line of the rules file, without the line break.
    QString line() const;

    bool operator==(const PolicyRule&) const = default;
};

}  // namespace vemra
