#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace vemra::views {

// A modal open or save panel. Every panel of the windows goes through
// runPanel, so tests can answer it (and read what it asked) with a hook.
struct PanelRequest {
    bool save = false;
    bool folder = false;   // open panels: a folder, not a file
    QString title;
    QString message;
    QString startFolder;   // empty (or gone): the home folder
    QString proposedName;  // save panels
    QString nameFilter;    // empty: any file
    QString defaultSuffix;
    bool multiple = false;  // open panels: several files at once (runPanelForFiles)
    // Save panels for a file that must be new: `proposedName` is proposed
    // free (freeFileName) in the start folder, and again in each folder the
    // user moves to while the name shown is the one proposed; no "replace?"
    // question, since the caller refuses a name that is taken.
    bool newFile = false;
};

using PanelHook = std::function<std::optional<QString>(const PanelRequest&)>;

// Where a panel opens: `wanted` when it names a folder that exists, else the
// home folder; never the working folder the program was started in.
QString startingFolder(const QString& wanted);

// `name`, or when something in `folder` bears it already, the first of
// "<base>-2.<suffix>", "<base>-3.<suffix>"… that nothing bears: a save panel
// that proposes it is never one answer away from writing over a file.
QString freeFileName(const QString& folder, const QString& name);

// Replaces the real panel until called again with an empty hook.
void setPanelHook(PanelHook hook);
// The chosen file, or none when the panel was cancelled. In a rehearsal a
// save panel is not shown: the file goes to a new name in its throwaway
// folder (RehearsalRoot::savePath).
std::optional<QString> runPanel(QWidget* parent, const PanelRequest& asked);
// An open panel for several files; empty when cancelled. A hook answers it
// with the paths joined by line feeds.
QStringList runPanelForFiles(QWidget* parent, const PanelRequest& request);

}  // namespace vemra::views
