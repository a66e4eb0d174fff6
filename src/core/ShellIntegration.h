#pragma once

#include "Environment.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vemra {

// The marked block in the user's shell start-up file that makes new shells ask
// the vault for ssh, ssh-add and git secrets and routes "ssh <alias>" through
// the command-line tool. Everything outside the markers belongs to the user.
// The block is valid in zsh and in bash alike.
class ShellIntegration {
public:
    static const QString& begin();  // "# >>> vemra >>>"
    static const QString& end();    // "# <<< vemra <<<"
    static const QString& block();  // begin, body, end
    // Lines an earlier, unmarked form of the block wrote; install drops them.
    static const QStringList& legacyLines();

    // The start-up file of a login shell, as the user knows it: "~/.bashrc"
    // for bash, else "~/.zshrc".
    static QString startupFile(const QString& loginShell);

    // No file means the login shell's start-up file in $HOME. Touches nothing.
    explicit ShellIntegration(const std::optional<QString>& file = std::nullopt,
                              const QString& loginShell = userLoginShell());

    const QString& file() const { return file_; }

    // Whether both markers occur in the file. Never fails.
    bool isInstalled() const;

    // Writes the block into the file, replacing an earlier one. A missing file
    // is created; one that cannot be read or is not UTF-8 is left alone and
    // reported (VemraError::io).
    void install() const;

    // Takes the block out. A missing, unreadable or non-UTF-8 file is left
    // alone without an error.
    void remove() const;

    // Both throw VemraError::io("cannot write <file>: <reason>") when the
    // file cannot be replaced; it is then left as it was.

private:
    void write(const QString& text) const;

    QString file_;
};

}  // namespace vemra
