/*
 * Works out every file the program archive holds. collect starts from programs() found in the
 * program folder, adds age and age-keygen from the search path, then reads each ELF file,
 * stripping debug information into the item's data, and asks ldd where its libraries are. A shared
 * map of library name to path and a queue of needed names are filled by the `load` lambda for
 * programs (which must load) and for Qt plug-ins (left out when they cannot). The queue is then
 * walked breadth first, adding each library outside the base set once, and the launcher and
 * qt.conf are appended last with the newest time seen.
 */
#include "ProgramBundle.h"

#include "BackupStrings.h"
#include "ElfFile.h"
#include "core/Subprocess.h"
#include "core/Tool.h"
#include "core/VemraError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSet>

#include <deque>

namespace vemra::ProgramBundle {

namespace S = BackupStrings;

namespace {

const QString launcher = QStringLiteral(
    "#!/bin/sh\n"
    "# Starts Vemra from this folder. An unzip tool that dropped the file modes\n"
    "# left the programs without their execute bit: give it back first.\n"
    "here=$(cd -- \"$(dirname -- \"$0\")\" && pwd -P) || exit 1\n"
    "[ -x \"$here/bin/vemra-app\" ] || chmod u+x \"$here\"/bin/* 2>/dev/null\n"
    "exec \"$here/bin/vemra-app\" \"$@\"\n");

// Only in the archive: beside an installation in the user's home it would
// hide the system's plug-ins.
const QString qtConf = QStringLiteral("[Paths]\nPrefix=..\nPlugins=plugins\n");

// Seconds decide first, nanoseconds only on a tie; equal times are not later.
bool later(const timespec& a, const timespec& b) { return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec; }

// lstat sees a link as itself; a path that is missing gives none. Only the permission bits 07777
// of the mode are kept.
std::optional<Item> fileItem(const QString& name, const QString& path)
{
    struct stat st {};
    if (::lstat(path.toUtf8().constData(), &st) != 0) return std::nullopt;
    Item item{name, path, {}, {}, mode_t(st.st_mode & 07777), st.st_mtim};
    if (S_ISLNK(st.st_mode)) {
        // A link whose target cannot be read gives none.
        item.link = QFile::symLinkTarget(path);
        // Links between our own programs stay links (vemra-askpass -> vemra).
        if (item.link.isEmpty()) return std::nullopt;
        // Made relative to the link's own folder, so a sibling target such as "vemra" has no slash
        // and the item is kept as a link with no source.
        item.link = QFileInfo(path).dir().relativeFilePath(item.link);
        if (!item.link.contains(u'/')) {
            item.source.clear();
            return item;
        }
        // A link out of the folder: the file it names.
        return fileItem(name, QFileInfo(path).canonicalFilePath());
    }
    // Folders, devices and other non-regular files give none.
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return item;
}

// The file read whole, its debug information left out; none when it is
// not an ELF file (a script).
std::optional<ElfFile> readElf(Item& item)
{
    // The whole file is read; failing to open it throws.
    QFile file(item.source);
    if (!file.open(QIODevice::ReadOnly))
        throw VemraError::io(S::cannotCopyApp + item.source + QStringLiteral(": ") + file.errorString());
    std::optional<ElfFile> elf = ElfFile::parse(file.readAll());
    // Only a file with debug information gets `data`; otherwise `source` is still what the archive
    // reads. The parsed original is returned either way, so its list of needed libraries is
    // unchanged.
    if (elf && elf->hasDebugInfo()) {
        std::optional<QByteArray> stripped = elf->stripped();
        if (!stripped)
            throw VemraError::io(S::cannotCopyApp + item.source + QStringLiteral(": its debug information cannot be removed"));
        item.data = std::move(*stripped);
    }
    return elf;
}

// The libraries `object` loads, by the name it asks for, as the dynamic
// loader of this computer finds them (ldd). Names it cannot find map to "".
QHash<QString, QString> resolve(const QString& ldd, const QString& object, const Environment& environment)
{
    // Matches lines like "libz.so.1 => /usr/lib/libz.so.1 (0x7f00...)", capturing the name and the
    // path without the load address; lines without "=>" are ignored.
    static const QRegularExpression line(QStringLiteral(R"(^\s*(\S+)\s+=>\s+(.*?)(?:\s+\(0x[0-9a-f]+\))?\s*$)"));
    const SubprocessResult result = Subprocess::run(ldd, {object}, environment, nullptr, {.newSession = true});
    QHash<QString, QString> found;
    for (const QString& text : QString::fromUtf8(toByteArray(result.stdout)).split(u'\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch()) continue;
        const QString path = m.captured(2);
        // "not found" and any path that is not absolute both map to "", which callers treat as
        // missing.
        found.insert(m.captured(1), path == QLatin1String("not found") || !path.startsWith(u'/') ? QString() : path);
    }
    return found;
}

}  // namespace

bool isBaseLibrary(const QString& name)
{
    static const QSet<QString> stems{
        // glibc
        QStringLiteral("ld-linux-x86-64"), QStringLiteral("linux-vdso"), QStringLiteral("libc"), QStringLiteral("libm"),
        QStringLiteral("libmvec"), QStringLiteral("libpthread"), QStringLiteral("libdl"), QStringLiteral("librt"),
        QStringLiteral("libresolv"), QStringLiteral("libutil"), QStringLiteral("libanl"), QStringLiteral("libnsl"),
        QStringLiteral("libBrokenLocale"), QStringLiteral("libthread_db"), QStringLiteral("libc_malloc_debug"),
        // the compiler's run-time
        QStringLiteral("libstdc++"), QStringLiteral("libgcc_s"),
        // OpenGL
        QStringLiteral("libGL"), QStringLiteral("libEGL"), QStringLiteral("libGLX"), QStringLiteral("libOpenGL"),
        QStringLiteral("libGLdispatch"),
        // X11
        QStringLiteral("libX11"), QStringLiteral("libX11-xcb"), QStringLiteral("libXau"), QStringLiteral("libXdmcp"),
        QStringLiteral("libxcb"), QStringLiteral("libxcb-randr"), QStringLiteral("libxcb-render"),
        QStringLiteral("libxcb-shape"), QStringLiteral("libxcb-shm"), QStringLiteral("libxcb-sync"),
        QStringLiteral("libxcb-xfixes"), QStringLiteral("libxcb-xkb"), QStringLiteral("libxcb-glx"),
        QStringLiteral("libSM"), QStringLiteral("libICE"), QStringLiteral("libxkbcommon"),
        QStringLiteral("libxkbcommon-x11"),
        // Wayland
        QStringLiteral("libwayland-client"), QStringLiteral("libwayland-cursor"), QStringLiteral("libwayland-egl"),
        // fonts
        QStringLiteral("libfontconfig"), QStringLiteral("libfreetype"),
    };
    // Only the file name counts, cut at its first ".so": "/usr/lib/libX11.so.6" becomes "libX11",
    // and "libstdc++.so.6" becomes "libstdc++". Every libnss_ module is base.
    const QString leaf = name.section(u'/', -1);
    if (leaf.startsWith(QLatin1String("libnss_"))) return true;
    const qsizetype so = leaf.indexOf(QLatin1String(".so"));
    // A name with no ".so" is compared whole.
    return stems.contains(so < 0 ? leaf : leaf.left(so));
}

const QStringList& pluginFolders()
{
    static const QStringList folders{
        QStringLiteral("platforms"),
        QStringLiteral("imageformats"),
        QStringLiteral("platforminputcontexts"),
        QStringLiteral("xcbglintegrations"),
        QStringLiteral("wayland-shell-integration"),
        QStringLiteral("wayland-decoration-client"),
    };
    return folders;
}

// Programs missing from the folder are skipped rather than failing.
std::optional<std::vector<Item>> programs(const QString& programFolder)
{
    static const QStringList names{
        QStringLiteral("vemra-app"),     QStringLiteral("vemra"),           QStringLiteral("vemra-askpass"),
        QStringLiteral("vemra-confirm"), QStringLiteral("vemra-clipboard"), QStringLiteral("age-plugin-se"),
        QStringLiteral("age-plugin-tag"),
    };
    std::vector<Item> items;
    bool app = false, cli = false;
    for (const QString& name : names) {
        std::optional<Item> item = fileItem(QStringLiteral("bin/") + name, programFolder + u'/' + name);
        if (!item) continue;
        // Only a real file counts as the app or the command line; a link to a sibling does not,
        // though a link out of the folder has already been followed to a file.
        if (item->link.isEmpty()) {
            app = app || name == QLatin1String("vemra-app");
            cli = cli || name == QLatin1String("vemra");
        }
        items.push_back(std::move(*item));
    }
    // A folder of the build tree holds only some of them.
    if (!app || !cli) return std::nullopt;
    return items;
}

std::vector<Item> collect(const QString& programFolder, const Environment& environment)
{
    // A folder that is not a program folder gives an empty list, not an error.
    std::optional<std::vector<Item>> found = programs(programFolder);
    if (!found) return {};
    std::vector<Item> items = std::move(*found);

    const Environment searched = Tool::augmentedEnvironment(environment);
    for (const QString& tool : {QStringLiteral("age"), QStringLiteral("age-keygen")}) {
        const std::optional<QString> path = Tool::find(tool, searched);
        // The canonical path, so a link found on the search path is archived as the file it names.
        std::optional<Item> item = path ? fileItem(QStringLiteral("bin/") + tool, QFileInfo(*path).canonicalFilePath())
                                        : std::nullopt;
        if (!item) throw VemraError::missingTool(tool);
        // Execute bits are added whatever the installed mode.
        item->mode |= 0755;
        items.push_back(std::move(*item));
    }
    const std::optional<QString> ldd = Tool::find(QStringLiteral("ldd"), searched);
    if (!ldd) throw VemraError::missingTool(QStringLiteral("ldd"));

    // Every program and plug-in whose libraries can all be found; a plug-in
    // that cannot load here is left out, a program that cannot is an error.
    QHash<QString, QString> libraries;  // name asked for -> path on this computer
    std::deque<QString> queue;          // names asked for
    // Returns false only for a plug-in that cannot load. A file that is not ELF, or that needs
    // nothing, skips ldd and counts as loadable.
    const auto load = [&](Item& item, bool required) {
        const std::optional<ElfFile> elf = readElf(item);
        if (!elf || elf->needed().isEmpty()) return true;
        const QHash<QString, QString> resolved = resolve(*ldd, item.source, searched);
        // All names are checked before any is recorded, so a plug-in that is left out adds no
        // libraries and no queue entries.
        for (auto it = resolved.begin(); it != resolved.end(); ++it) {
            if (!it.value().isEmpty()) continue;
            if (required)
                throw VemraError::io(S::cannotCopyApp + item.source + QStringLiteral(" needs ") + it.key() +
                                     QStringLiteral(", which this computer does not have"));
            return false;
        }
        for (auto it = resolved.begin(); it != resolved.end(); ++it) libraries.insert(it.key(), it.value());
        // Only direct needs are queued; the ldd map also covers what they load in turn, which the
        // walk below relies on.
        queue.insert(queue.end(), elf->needed().begin(), elf->needed().end());
        return true;
    };
    for (Item& item : items)
        if (item.link.isEmpty()) load(item, true);
    // The plug-ins of the Qt this program was built with are what get bundled.
    const QString pluginRoot = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString& folder : pluginFolders()) {
        const QDir dir(pluginRoot + u'/' + folder);
        // Sorted by name, so the items come out in the same order on every run.
        for (const QString& name : dir.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name)) {
            // Of the platforms only those a desktop or a test run needs.
            if (folder == QLatin1String("platforms") && name != QLatin1String("libqxcb.so") &&
                name != QLatin1String("libqoffscreen.so") && !name.startsWith(QLatin1String("libqwayland-")))
                continue;
            std::optional<Item> item =
                fileItem(QStringLiteral("plugins/") + folder + u'/' + name, QFileInfo(dir.filePath(name)).canonicalFilePath());
            if (item && load(*item, false)) items.push_back(std::move(*item));
        }
    }

    // The libraries reached without going through the base set.
    QSet<QString> seen;
    while (!queue.empty()) {
        const QString name = queue.front();
        queue.pop_front();
        // Base libraries are never followed, so what only they load stays out; `seen` adds each
        // name once.
        if (isBaseLibrary(name) || seen.contains(name)) continue;
        seen.insert(name);
        const QString path = libraries.value(name);
        // A name that no ldd run resolved throws rather than leave a library out.
        if (path.isEmpty()) throw VemraError::io(S::cannotCopyApp + QStringLiteral("cannot find ") + name);
        std::optional<Item> item = fileItem(QStringLiteral("lib/") + name, QFileInfo(path).canonicalFilePath());
        if (!item) throw VemraError::io(S::cannotCopyApp + QStringLiteral("cannot read ") + path);
        // setuid, setgid, sticky and group or other write bits are dropped.
        item->mode &= 0755;
        if (const std::optional<ElfFile> elf = readElf(*item))
            queue.insert(queue.end(), elf->needed().begin(), elf->needed().end());
        items.push_back(std::move(*item));
    }

    // The made files take the newest time among the items instead of the current time; starting
    // from zero, any real time is later.
    timespec newest{};
    for (const Item& item : items)
        if (later(item.modified, newest)) newest = item.modified;
    // The launcher sits at the top as "vemra-app", beside bin/ which holds the real program.
    items.push_back({QStringLiteral("vemra-app"), {}, launcher.toUtf8(), {}, 0755, newest});
    items.push_back({QStringLiteral("bin/qt.conf"), {}, qtConf.toUtf8(), {}, 0644, newest});
    return items;
}

}  // namespace vemra::ProgramBundle
