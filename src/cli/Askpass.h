#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vemra::cli {

// vemra-askpass "<prompt>": started by ssh, ssh-add, git and sudo -A, it prints
// the answer from the vault followed by a line feed, or nothing and a non-zero
// status when it cannot answer.
int askpassMain(const QStringList& arguments);

// The program that started this one, as its executable path, else (for a
// parent of another user, such as sudo) its process name, when the system tells.
std::optional<QString> parentProgram();

// This computer's host name.
QString localHostName();

}  // namespace vemra::cli
