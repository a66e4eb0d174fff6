#include "ScreenshotFolders.h"

#include "FileRead.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vemra {

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The pictures folder that user-dirs.dirs names, relative to `home`; empty
// when it names none inside it. Its values are "$HOME/Path" or "/Path".
QString picturesFolder(const QString& home, const QString& configFolder)
{
    const QString file = (configFolder.isEmpty() ? home + QStringLiteral("/.config") : configFolder) + QStringLiteral("/user-dirs.dirs");
    // The file may be a link (a dotfile manager's): what it leads to must be a plain file.
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(file).constData(), resolved)) return {};
    const std::optional<std::string> text = fileRead::readRegularFile(QFile::decodeName(resolved), 65536);
    if (!text) return {};
    QString named;
    for (const QString& raw : QString::fromUtf8(text->data(), qsizetype(text->size())).split(u'\n')) {
        const QString line = raw.trimmed();
        const QLatin1String key("XDG_PICTURES_DIR=\"");
        if (line.startsWith(key) && line.endsWith(u'"') && line.size() > key.size())
            named = line.mid(key.size(), line.size() - key.size() - 1);
    }
    QString relative;
    if (named.startsWith(QLatin1String("$HOME/"))) relative = named.mid(6);
    else if (named.startsWith(home + u'/')) relative = named.mid(home.size() + 1);
    return relative;
}

}  // namespace

ScreenshotFolders::ScreenshotFolders(QString home, const QString& configFolder)
{
    while (home.size() > 1 && home.endsWith(u'/')) home.chop(1);
    const int fd = ::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    addWay(fd, QStringLiteral("Pictures/Screenshots"));
    if (const QString pictures = picturesFolder(home, configFolder); !pictures.isEmpty())
        addWay(fd, pictures + QStringLiteral("/Screenshots"));
    ::close(fd);
}

// Each folder from `home` down to <home>/<relative>, opened one by one
// without following a link; nothing when one is missing or is a link, or
// the way leaves the home folder.
void ScreenshotFolders::addWay(int home, const QString& relative)
{
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral("."))) return;
    std::vector<Step> way;
    int fd = home;
    for (const QString& part : parts) {
        const int next = ::openat(fd, QFile::encodeName(part).constData(), folderFlags);
        if (fd != home) ::close(fd);
        fd = next;
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) break;
        way.push_back(Step{st.st_dev, st.st_ino, false});
    }
    if (fd >= 0 && fd != home) ::close(fd);
    if (fd < 0 || way.size() != size_t(parts.size()) || way.empty()) return;
    way.back().last = true;
    for (const Step& step : way) {
        const auto known = find(step.dev, step.ino);
        if (known == steps_.end()) steps_.push_back(step);
        else known->last = known->last || step.last;
    }
}

std::vector<ScreenshotFolders::Step>::iterator ScreenshotFolders::find(dev_t dev, ino_t ino)
{
    return std::find_if(steps_.begin(), steps_.end(), [&](const Step& s) { return s.dev == dev && s.ino == ino; });
}

bool ScreenshotFolders::fencedOff(const FolderWalker::Item& item) const
{
    if (fenced_.empty()) return false;
    const std::string_view folder(item.path.data(), item.path.size() - std::strlen(item.name) - 1);
    return std::find(fenced_.begin(), fenced_.end(), folder) != fenced_.end();
}

bool ScreenshotFolders::enters(const FolderWalker::Item& item, bool excluded)
{
    const bool fenced = fencedOff(item);
    if (!fenced && !excluded) return true;
    const auto step = find(item.status.st_dev, item.status.st_ino);
    if (step == steps_.end()) return false;
    if (!step->last) fenced_.push_back(item.path);
    return true;
}

}  // namespace vemra
