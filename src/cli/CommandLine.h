#pragma once

#include "core/EntryName.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vemra::cli {

// The text of "vemra --help"; usage errors print it too.
extern const char usageText[];

// "vemra run [-e NAME=ENTRY]... [--stdin ENTRY] [--] COMMAND [ARG]...".
struct RunArguments {
    struct Variable {
        QString name;
        EntryName entry;
    };
    std::vector<Variable> variables;
    std::optional<EntryName> standardInput;
    QStringList command;

    // Throws VemraError::usage (or invalidName for a bad entry name).
    static RunArguments parse(const QStringList& arguments);
};

// "vemra ssh [-F CONFIG] ALIAS".
struct SSHArguments {
    QString alias;
    std::optional<QString> configFile;

    static SSHArguments parse(const QStringList& arguments);
};

// Runs `body`, turning errors into a message on stderr and the exit status
// that goes with them. A usage error adds `usageLine` (unless the message is
// a usage line itself) and where the help is.
int guarded(const QString& program, const std::function<int()>& body, const QString& usageLine = {});

// `vemra` with its arguments (argv without the program); returns the exit status.
int vemraMain(const QStringList& arguments);

// The commands, for arguments already split off the command word.
int show(const QStringList& arguments);
int copy(const QStringList& arguments);
int run(const QStringList& arguments);
int ssh(const QStringList& arguments);

// Writes every byte to the descriptor, retrying interrupted writes.
void writeAll(int fd, const char* data, std::size_t size);

}  // namespace vemra::cli
