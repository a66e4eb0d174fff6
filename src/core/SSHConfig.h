#pragma once

#include <QString>
#include <QStringList>

namespace vemra {

// What the user's ssh configuration offers for pick lists: concrete Host
// aliases and IdentityFile paths, with Include followed. A tolerant scan, not
// an evaluation: Match blocks, patterns and other keywords are ignored and
// nothing fails. What an alias really means is asked of ssh (SSH::resolve).
struct SSHConfig {
    QStringList hosts;          // each once, as written
    QStringList identityFiles;  // each once, as written ("~" not expanded)
    QStringList files;          // the files read, includes too, as clean absolute paths

    // Reads <home>/.ssh/config and its includes; hosts sorted case-insensitively,
    // identity files in reading order. "~" in an Include stands for `home`.
    static SSHConfig load(const QString& home);

    // Reads `text` as a file in <home>/.ssh; both lists in reading order.
    static SSHConfig parse(const QString& text, const QString& home);

    bool operator==(const SSHConfig&) const = default;
};

}  // namespace vemra
