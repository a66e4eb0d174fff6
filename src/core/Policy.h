#pragma once

#include "PolicyRule.h"

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace vemra {

// The user's ordered agent rules (the file "policy" in the vault root). The
// built-in defaults are consulted after them at every decision and are never
// stored.
//
// The file fails closed: a line that is not exactly a rule could be a rule
// an edit disarmed, so it makes the whole file a `problem`, and agents are
// refused while it stands (people and pipes are not held to the rules).
class Policy {
public:
    struct Decision {
        bool allowed;
        PolicyRule rule;  // the rule that decided
        bool operator==(const Decision&) const = default;
    };

    Policy() = default;
    explicit Policy(std::vector<PolicyRule> rules) : rules(std::move(rules)) {}

    // Lines end at LF or CR; fields are split at runs of blanks and tabs.
    // Every line must be UTF-8. Lines that are empty or start with "#" once
    // trimmed are comments; every other line must be "allow|deny PATTERN
    // [COMMAND]" with a pattern that can match a name, else `problem` names
    // the first such line. The good lines are kept either way.
    static Policy parsing(QByteArrayView text);
    // No rules when the file is missing. Anything but a regular file in its
    // place (a link, dangling or not, a folder, a pipe), a file over
    // `maxFileSize` or one that cannot be read is a problem, as is a
    // malformed line (named with the file). Temporary files of a killed save
    // are removed on the way.
    static Policy load(const QString& path);
    // The rules file's bytes, read as load() reads them; none when it is
    // missing. Whatever load() takes for a problem of the file itself throws
    // VemraError::io naming the file and the cause.
    static std::optional<QByteArray> readText(const QString& path);
    // A rules file is a few lines; every agent read reads it whole.
    static constexpr qint64 maxFileSize = 1 << 20;
    // Replaces the file whole, mode 0600. Refuses (VemraError::usage, nothing
    // written) a rule that would not read back as it stands; an empty command
    // is written as none. File-system failures throw std::system_error.
    // Temporary files of a killed save go once it is written.
    void save(const QString& path) const;

    // Why `rule` cannot stand in the file as it is; none when it can.
    static std::optional<QString> ruleProblem(const PolicyRule& rule);

    // deny recovery/**, deny notes/**, allow **.
    static const std::vector<PolicyRule>& defaultRules();

    // The first rule, the user's before the defaults, that matches the entry
    // and the command (an absent command meets only rules without one or
    // with "*"). Names and patterns compare in their NFC forms.
    Decision decision(const QString& entry, const std::optional<QString>& command) const;

    std::vector<PolicyRule> rules;
    std::optional<QString> problem;
};

}  // namespace vemra
