#pragma once

#include "PolicyRule.h"

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace vemra {

// The user's ordered agent rules (the file "policy" in the vault root). The
// built-in defaults are consulted after them at every decision and are never
// stored.
//
// The file fails closed: a line that is not exactly a rule could be a rule
// an edit disarmed, so it makes the whole file a `problem`, and agents are
// refused while it stands (people and pipes are not held to the rules). Such
// a line, like a comment or a blank line, is kept as the file has it, so that
// saving the rules around it loses nothing the user wrote.
class Policy {
public:
    struct Decision {
        bool allowed;
        PolicyRule rule;  // the rule that decided
        bool operator==(const Decision&) const = default;
    };
    // A line that holds no rule, as the file has it.
    struct BadLine {
        QByteArray text;  // without its line end
        QString fault;    // why it is no rule, as `problem` words it
        size_t after = 0; // how many of `rules` come before it
        bool operator==(const BadLine&) const = default;
    };
    // A comment or a blank line, as the file has it.
    struct Comment {
        QByteArray text;  // without its line end
        size_t after = 0; // how many rules and bad lines come before it
        bool operator==(const Comment&) const = default;
    };

    Policy() = default;
    explicit Policy(std::vector<PolicyRule> rules) : rules(std::move(rules)) {}

    // Lines end at LF or CR; fields are split at runs of blanks and tabs.
    // Every line must be UTF-8. Lines that are empty or start with "#" once
    // trimmed are comments; every other line must be "allow|deny PATTERN
    // [COMMAND]" with a pattern that can match a name, else `problem` names
    // the first such line. The good lines are kept in `rules`, the others in
    // `badLines`, the comments in `comments`.
    static Policy parsing(QByteArrayView text);
    // No rules when the file is missing. Anything but a regular file in its
    // place (a link, dangling or not, a folder, a pipe), a file over
    // `maxFileSize` or one that cannot be read is a problem and
    // `fileRefused`, as is a malformed line (named with the file).
    // Temporary files of a killed save are removed on the way.
    static Policy load(const QString& path);
    // The rules file's bytes, read as load() reads them; none when it is
    // missing. Whatever load() takes for a problem of the file itself throws
    // VemraError::io naming the file and the cause.
    static std::optional<QByteArray> readText(const QString& path);
    // A rules file is a few lines; every agent read reads it whole.
    static constexpr qint64 maxFileSize = 1 << 20;
    // Replaces the file whole, mode 0600, the bad lines and comments as they
    // were read in their places among the rules, each line ending in LF.
    // Refuses (VemraError::usage, nothing written) a rule that would not read
    // back as it stands, and a text that load() would refuse for its size; an
    // empty command is written as none. File-system failures throw
    // std::system_error. Temporary files of a killed save go once it is
    // written.
    void save(const QString& path) const;
    // As save(), but only over the file as `over` was loaded from it: the
    // same bytes (`over.read`), still no file, or, with `replaceRefused`, a
    // file still refused for the same reason (`over.problem`). Looked at once
    // the new text is written and flushed, just before it takes the name.
    // False, with nothing written, when the file is no longer so, or when
    // `over` was refused and `replaceRefused` is not given.
    bool saveOver(const QString& path, const Policy& over, bool replaceRefused = false) const;
    // The file's text as save() writes it; `path` names it in a refusal.
    QByteArray text(const QString& path) const;

    // The rules, the bad lines and the comments, in file order.
    using Line = std::variant<PolicyRule, BadLine, Comment>;
    std::vector<Line> lines() const;
    // Whether `other` holds the same rules, bad lines and comments in the same places.
    bool sameLines(const Policy& other) const
    {
        return rules == other.rules && badLines == other.badLines && comments == other.comments;
    }

    // Why `rule` cannot stand in the file as it is; none when it can.
    static std::optional<QString> ruleProblem(const PolicyRule& rule);

    // deny recovery/**, deny notes/**, allow **.
    static const std::vector<PolicyRule>& defaultRules();

    // The first rule, the user's before the defaults, that matches the entry
    // and the command (an absent command meets only rules without one or
    // with "*"). Names and patterns compare in their NFC forms.
    Decision decision(const QString& entry, const std::optional<QString>& command) const;

    std::vector<PolicyRule> rules;
    std::vector<BadLine> badLines;  // in file order
    std::vector<Comment> comments;  // in file order
    std::optional<QString> problem;
    // The file itself was refused, so none of it was read.
    bool fileRefused = false;
    // The bytes load() read; none when there was no file or it was refused.
    std::optional<QByteArray> read;
};

}  // namespace vemra
