#pragma once

#include "PolicyRule.h"

#include <QString>

#include <optional>
#include <vector>

namespace vemra {

// The user's ordered agent rules (the file "policy" in the vault root). The
// built-in defaults are consulted after them at every decision and are never
// stored.
class Policy {
public:
    struct Decision {
        bool allowed;
        PolicyRule rule;  // the rule that decided
        bool operator==(const Decision&) const = default;
    };

    Policy() = default;
    explicit Policy(std::vector<PolicyRule> rules) : rules(std::move(rules)) {}

    // One rule per line: "allow|deny <pattern> [<command>]", fields split at
    // runs of blanks; comments ("#"), blank and malformed lines are skipped.
    // Never fails.
    static Policy parsing(const QString& text);
    // No rules when the file is missing or unreadable.
    static Policy load(const QString& path);
    // Replaces the file whole, mode 0600. Throws std::system_error.
    void save(const QString& path) const;

    // deny recovery/**, deny notes/**, allow **.
    static const std::vector<PolicyRule>& defaultRules();

    // The first rule, the user's before the defaults, that matches the entry
    // and the command (an absent command meets only rules without one or
    // with "*").
    Decision decision(const QString& entry, const std::optional<QString>& command) const;

    std::vector<PolicyRule> rules;
};

}  // namespace vemra
