#pragma once

// Stand-in for the command-line tool links and the shell block until the
// terminal integration lands: only what the model's terminal refresh reads.

#include "core/Environment.h"

#include <QString>

#include <memory>
#include <optional>

namespace vemra::seam {

struct ToolStatus {
    enum class Kind { installed, notInstalled, other };
    Kind kind = Kind::notInstalled;
    QString path;  // for `other`: where the link points
    bool operator==(const ToolStatus&) const = default;
};

class TerminalSeam {
public:
    virtual ~TerminalSeam() = default;
    virtual ToolStatus toolStatus() const = 0;
    virtual bool shellInstalled() const = 0;
    // Runs off the GUI thread: it may start a login shell.
    virtual std::optional<QString> firstOnPath(const Environment& environment) const = 0;
    // The command-line tool shipped beside this program, if any.
    virtual std::optional<QString> bundledTool() const = 0;
};

// Reports nothing installed; finds the bundled tool beside the executable.
std::shared_ptr<const TerminalSeam> terminalStub();

}  // namespace vemra::seam
