/*
 * Resolves an ssh alias by running the installed ssh client with -G and reading its printed
 * configuration, and computes control-key bytes. resolve looks up ssh in the given environment,
 * parses each "keyword value" line, keeps hostname, user, port and the identity files that exist
 * on disk, and packs them with the alias into an SSHTarget.
 */
#include "SSH.h"

#include "Subprocess.h"
#include "Tool.h"
#include "VemraError.h"

#include <QFileInfo>

namespace vemra::SSH {

namespace {

QString expandedHome(const QString& path, const Environment& environment)
{
    if (!path.startsWith(u'~')) return path;
    QString home = environment.value(QStringLiteral("HOME"));
    // An empty or unset HOME falls back to the account's home folder; everything after the tilde
    // is appended, so "~/.ssh/id" becomes the home plus "/.ssh/id".
    if (home.isEmpty()) home = userHomeFolder();
    return home + path.mid(1);
}

}  // namespace

SSHTarget resolve(const QString& alias, const Environment& environment, const std::optional<QString>& configFile)
{
    // Checked before anything runs, so ssh never receives the alias as an option.
    if (alias.startsWith(u'-')) {
        throw VemraError::usage(QStringLiteral("the first argument must be an ssh alias or host, not an option"));
    }
    const std::optional<QString> ssh = Tool::find(QStringLiteral("ssh"), environment);
    if (!ssh) throw VemraError::missingTool(QStringLiteral("ssh"));

    QStringList arguments;
    if (configFile) arguments << QStringLiteral("-F") << *configFile;
    arguments << QStringLiteral("-G") << alias;
    const SubprocessResult result = Subprocess::run(*ssh, arguments, environment);
    if (result.status != 0) {
        throw VemraError::ssh(QStringLiteral("ssh -G ") + alias + QStringLiteral(" failed: ") + result.stderrText());
    }

    std::optional<QString> hostname, user, port;
    QStringList identityFiles;
    for (const QString& line : result.stdoutText().split(u'\n', Qt::SkipEmptyParts)) {
        qsizetype start = 0;
        while (start < line.size() && line[start] == u' ') ++start;
        const qsizetype space = line.indexOf(u' ', start);
        if (space < 0) continue;
        const QString keyword = line.mid(start, space - start);
        // The value is everything after the first space, so "identityfile ~/.ssh/a b" keeps
        // "~/.ssh/a b"; a later line with the same keyword replaces hostname, user or port.
        const QString value = line.mid(space + 1);
        if (value.isEmpty()) continue;
        if (keyword == QStringLiteral("hostname")) hostname = value;
        else if (keyword == QStringLiteral("user")) user = value;
        else if (keyword == QStringLiteral("port")) port = value;
        else if (keyword == QStringLiteral("identityfile")) identityFiles << value;
    }
    if (!hostname) throw VemraError::ssh(QStringLiteral("ssh -G ") + alias + QStringLiteral(" returned no hostname"));

    QStringList existing;
    // Existence is checked on the expanded path, but the file is kept as ssh printed it.
    for (const QString& file : identityFiles) {
        if (QFileInfo::exists(expandedHome(file, environment))) existing << file;
    }
    return {alias, *hostname, user, port, existing};
}

std::optional<std::uint8_t> controlByte(const QString& key)
{
    const QString upper = key.toUpper();
    if (upper.isEmpty()) return std::nullopt;
    const char32_t first = upper.toUcs4().first();
    if (first >= 128) return std::nullopt;
    // Keeps the low five bits of the upper-cased first character: "c" becomes 67, and 67 & 31 = 3;
    // "@" gives 0, and any further characters are ignored.
    return std::uint8_t(first & 31);
}

}  // namespace vemra::SSH
