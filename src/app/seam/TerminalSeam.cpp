/*
 * Supplies a terminal seam that reports no tool link, no shell block and nothing found on the
 * path, and looks only for an executable named vemra in this program's executable folder.
 */
#include "TerminalSeam.h"

#include "platform/Bundle.h"

#include <QFileInfo>

namespace vemra::seam {

namespace {

class Stub final : public TerminalSeam {
public:
    ToolStatus toolStatus() const override { return {}; }
    bool shellInstalled() const override { return false; }
    std::optional<QString> firstOnPath(const Environment&) const override { return std::nullopt; }
    std::optional<QString> bundledTool() const override
    {
        const QString tool = Bundle::executableFolder() + QStringLiteral("/vemra");
        const QFileInfo info(tool);
        // A folder, or a file of that name that is not executable, counts as absent.
        if (info.isFile() && info.isExecutable()) return tool;
        return std::nullopt;
    }
};

}  // namespace

std::shared_ptr<const TerminalSeam> terminalStub() { return std::make_shared<Stub>(); }

}  // namespace vemra::seam
