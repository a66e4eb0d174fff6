/*
 * Opens file and folder panels from a PanelRequest and returns the chosen path or paths. runPanel
 * first frees a proposed new-file name, then lets a rehearsal answer any save, then lets an
 * installed hook answer, and only then shows a Qt file dialog. runPanelForFiles asks for several
 * files and lets a hook answer with paths joined by line feeds. The hook is a single process-wide
 * value, replaced by setPanelHook.
 */
#include "FilePanels.h"

#include "app/RehearsalRoot.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace vemra::views {

namespace {
// A function-local static, so it is constructed on first use and not left to static initialisation
// order.
PanelHook& hook()
{
    static PanelHook h;
    return h;
}
}  // namespace

void setPanelHook(PanelHook h) { hook() = std::move(h); }

QString startingFolder(const QString& wanted)
{
    // A path that is not an existing folder, such as a file or a deleted folder, falls back to the
    // home folder.
    return !wanted.isEmpty() && QFileInfo(wanted).isDir() ? wanted : QDir::homePath();
}

QString freeFileName(const QString& folder, const QString& name)
{
    const auto taken = [&](const QString& candidate) {
        const QFileInfo there(QDir(folder).filePath(candidate));
        // isSymLink also counts a dangling link as taken, since exists() follows the link and says
        // false when its target is gone.
        return there.exists() || there.isSymLink();
    };
    if (!taken(name)) return name;
    // Only a dot after the first character splits a suffix. "notes.txt" becomes "notes-2.txt",
    // while ".env" has no suffix and becomes ".env-2".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    // Counts up from 2 until a free name is found; the loop ends only by returning.
    for (int n = 2;; ++n)
        if (const QString candidate = QStringLiteral("%1-%2%3").arg(base).arg(n).arg(suffix); !taken(candidate)) return candidate;
}

namespace {

// `wanted`: a new file's name as asked for, before it was made free.
QStringList runDialog(QWidget* parent, const PanelRequest& request, const QString& wanted = {})
{
    QFileDialog dialog(parent, request.title.isEmpty() ? request.message : request.title);
    // The widget-based dialog is used because the code below looks up its child line edit and file
    // model, which a native panel does not have.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // save takes precedence over folder, and folder over multiple, so a request that sets several
    // flags gets the first one in this order.
    dialog.setFileMode(request.save       ? QFileDialog::AnyFile
                       : request.folder  ? QFileDialog::Directory
                       : request.multiple ? QFileDialog::ExistingFiles
                                          : QFileDialog::ExistingFile);
    if (request.folder) dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!request.nameFilter.isEmpty()) dialog.setNameFilter(request.nameFilter);
    if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setDirectory(startingFolder(request.startFolder));
    if (!request.proposedName.isEmpty()) dialog.selectFile(request.proposedName);
    if (request.save && request.newFile) {
        // No overwrite question is asked, since a newFile caller refuses a name that is taken.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* files = dialog.findChild<QFileSystemModel*>();
        if (name && files && !request.proposedName.isEmpty()) {
            // The name proposed for the start folder may be taken in the next
            // one: proposed anew there, unless the user typed a name of theirs.
            QObject::connect(files, &QFileSystemModel::rootPathChanged, &dialog,
                             [name, wanted, proposed = request.proposedName](const QString& folder) mutable {
                                 if (name->text() != proposed) return;
                                 // The name is freed from wanted, the name first asked for, not
                                 // from the current proposal. A folder where "notes.txt" is free
                                 // then gets "notes.txt" back rather than "notes-2.txt".
                                 proposed = freeFileName(folder, wanted);
                                 name->setText(proposed);
                             });
        }
    }
    // The dialog has no message line of its own: add one under its fields.
    if (!request.message.isEmpty() && !request.title.isEmpty())
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* message = new QLabel(request.message);
            message->setTextFormat(Qt::PlainText);
            message->setWordWrap(true);
            // The label is created without a parent, and adding it to the grid reparents it. It
            // goes in a new bottom row spanning every column.
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

}  // namespace

std::optional<QString> runPanel(QWidget* parent, const PanelRequest& asked)
{
    // The request is copied so the freed name reaches the rehearsal, the hook and the dialog,
    // while asked keeps the name first asked for.
    PanelRequest request = asked;
    if (request.save && request.newFile && !request.proposedName.isEmpty())
        request.proposedName = freeFileName(startingFolder(request.startFolder), request.proposedName);
    // A rehearsal saves into its throwaway folder, whoever would answer the panel.
    if (request.save)
        if (const std::optional<QString> root = RehearsalRoot::current())
            return RehearsalRoot::savePath(*root, request.proposedName);
    // A hook answers every request that is not a rehearsal save, and no dialog is shown then.
    if (hook()) return hook()(request);
    const QStringList files = runDialog(parent, request, asked.proposedName);
    if (files.isEmpty()) return std::nullopt;
    // A single-answer panel keeps only the first selected path.
    return files.first();
}

QStringList runPanelForFiles(QWidget* parent, const PanelRequest& request)
{
    PanelRequest many = request;
    many.multiple = true;
    // The hook sees multiple set, and SkipEmptyParts drops empty lines, including a trailing line
    // feed.
    if (hook()) {
        const std::optional<QString> answer = hook()(many);
        return answer ? answer->split(u'\n', Qt::SkipEmptyParts) : QStringList();
    }
    return runDialog(parent, many);
}

}  // namespace vemra::views
