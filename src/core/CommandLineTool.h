#pragma once

#include "Environment.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vemra::CommandLineTool {

// Where the links go by default.
QString defaultDirectory();  // "/usr/local/bin"
// The link names, all pointing at the one program.
const QStringList& names();  // "vemra", "vemra-askpass"

// The command-line tool installed beside this program, when it is there and
// executable.
std::optional<QString> bundledTool();

struct Status {
    enum class Kind { other, notInstalled, installed };
    Kind kind = Kind::notInstalled;
    // other: the link's target as stored, or the path of what is there.
    QString text;

    static Status other(const QString& text) { return {Kind::other, text}; }
    static Status notInstalled() { return {Kind::notInstalled, {}}; }
    static Status installed() { return {Kind::installed, {}}; }
    bool operator==(const Status&) const = default;
};

// What "vemra" in `directory` is. Never fails.
Status status(const QString& directory = defaultDirectory(), const std::optional<QString>& tool = bundledTool());

// Where the user's login shell finds "vemra", or none.
std::optional<QString> firstOnPath(const Environment& environment, const QString& loginShell = userLoginShell());

// Links every name in `directory` to `tool`. When the folder is missing or
// not writable, the change is made through the administrator prompt
// (pkexec). Throws VemraError::io when there is no tool or a folder stands
// where a link goes, refused when the prompt is dismissed or the system
// refuses, and std::system_error when a link cannot be made.
void install(const Environment& environment, const QString& directory = defaultDirectory(),
             const std::optional<QString>& tool = bundledTool());

// Deletes whichever of the names in `directory` are symbolic links; other
// files are left alone. Administrator prompt and errors as for install.
void remove(const Environment& environment, const QString& directory = defaultDirectory());

}  // namespace vemra::CommandLineTool
