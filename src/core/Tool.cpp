/*
 * Locates executables and widens PATH. find tries each PATH entry in order and returns the first
 * candidate that stat finds, is not a directory and passes access's execute check.
 * augmentedEnvironment appends missing folders to PATH in a fixed order.
 */
#include "Tool.h"

#include "../platform/Bundle.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vemra::Tool {

namespace {

const QString pathKey = QStringLiteral("PATH");

bool isExecutableFile(const QString& path)
{
    const QByteArray p = path.toUtf8();
    struct stat st {};
    // stat follows links, so a link to an executable file counts.
    return ::stat(p.constData(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(p.constData(), X_OK) == 0;
}

}  // namespace

const QStringList& systemDirectories()
{
    static const QStringList dirs {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
    return dirs;
}

std::optional<QString> find(const QString& name, const Environment& environment)
{
    // A name with a slash is checked as it is, never searched.
    if (name.contains(u'/')) return isExecutableFile(name) ? std::optional(name) : std::nullopt;
    // Empty entries are skipped, so "::" adds nothing.
    for (const QString& dir : environment.value(pathKey).split(u':', Qt::SkipEmptyParts)) {
        const QString candidate = dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

Environment augmentedEnvironment(const Environment& environment, const QStringList& systemDirectories)
{
    QStringList path = environment.value(pathKey).split(u':', Qt::SkipEmptyParts);
    const auto home = environment.find(QStringLiteral("HOME"));
    QStringList candidates {(home != environment.end() ? *home : userHomeFolder()) + QStringLiteral("/.local/bin")};
    candidates += systemDirectories;
    const QString ownFolder = Bundle::executableFolder();
    if (!ownFolder.isEmpty()) candidates += ownFolder;
    // The contains check makes repeated calls idempotent. For example, "/usr/bin:/bin" gains
    // ~/.local/bin, /usr/local/bin and the executable's own folder once each.
    for (const QString& c : candidates)
        if (!path.contains(c)) path += c;
    Environment result = environment;
    result.insert(pathKey, path.join(u':'));
    return result;
}

}  // namespace vemra::Tool
