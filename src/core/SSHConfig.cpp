/*
 * Collects concrete Host aliases and IdentityFile values from an ssh client configuration,
 * following Include lines into further files. One Reader carries all state through the recursion
 * readFile, readLines, include and readFile again: the results, the files opened and the paths
 * already seen. load starts at <home>/.ssh/config, deduplicates both lists and sorts the hosts;
 * parse scans given text as if it lay in <home>/.ssh.
 */
#include "SSHConfig.h"

#include "Text.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <glob.h>

namespace vemra {

namespace {

struct Reader {
    QString home;
    QStringList hosts;
    QStringList identityFiles;
    QSet<QString> visited;
    QStringList files;

    // Each file is read at most once, so include cycles end.
    void readFile(const QString& path)
    {
        // Relative paths are resolved from the filesystem root, and cleanPath folds "." and "..",
        // so "/a/./b/../c" and "/a/c" share one visited key.
        const QString clean = QDir::cleanPath(QDir(QDir::rootPath()).absoluteFilePath(path));
        if (visited.contains(clean)) return;
        visited.insert(clean);
        QFile file(clean);
        // A file that cannot be opened stays marked as visited but is not listed in files.
        if (!file.open(QIODevice::ReadOnly)) return;
        files << clean;
        // The file's own folder becomes the base for relative Include paths inside it.
        readLines(text::decodeLossy(file.readAll()), QFileInfo(clean).path());
    }

    void readLines(const QString& text, const QString& base)
    {
        // Runs of spaces, tabs and "=" all separate words, so "Host=web" and "Host web" read
        // alike.
        static const QRegularExpression separators(QStringLiteral("[ \t=]+"));
        for (const QString& raw : text.split(u'\n', Qt::SkipEmptyParts)) {
            const QString line = trimmedSpacesAndTabs(raw);
            if (line.isEmpty() || line.startsWith(u'#')) continue;
            const QStringList words = line.split(separators, Qt::SkipEmptyParts);
            if (words.size() < 2) continue;
            const QString keyword = words.first().toLower();
            if (keyword == QStringLiteral("host")) {
                for (qsizetype i = 1; i < words.size(); ++i) {
                    const QString& w = words[i];
                    // Patterns and negations name no single host: "Host web-* db !old" adds only
                    // "db".
                    if (w.contains(u'*') || w.contains(u'?') || w.startsWith(u'!')) continue;
                    hosts << w;
                }
            } else if (keyword == QStringLiteral("identityfile")) {
                identityFiles << words[1];
            } else if (keyword == QStringLiteral("include")) {
                for (qsizetype i = 1; i < words.size(); ++i) include(words[i], base);
            }
        }
    }

    void include(const QString& word, const QString& base)
    {
        QString pattern;
        if (word.startsWith(u'/')) pattern = word;
        else if (word.startsWith(u'~')) pattern = home + word.mid(1);
        else pattern = base + u'/' + word;

        glob_t matches {};
        const QByteArray native = pattern.toUtf8();
        // glob returns nonzero when nothing matches and by default sorts its results; the paths
        // are copied out and globfree is called before readFile recurses into them.
        if (::glob(native.constData(), 0, nullptr, &matches) == 0) {
            QStringList paths;
            for (size_t i = 0; i < matches.gl_pathc; ++i) paths << QString::fromUtf8(matches.gl_pathv[i]);
            ::globfree(&matches);
            for (const QString& p : paths) readFile(p);
        } else {
            ::globfree(&matches);
        }
    }

    static QString trimmedSpacesAndTabs(const QString& s)
    {
        qsizetype b = 0, e = s.size();
        while (b < e && text::isWhitespace(s[b].unicode())) ++b;
        while (e > b && text::isWhitespace(s[e - 1].unicode())) --e;
        return s.mid(b, e - b);
    }
};

// Keeps the first occurrence of each string, in order; comparison is case-sensitive.
QStringList unique(const QStringList& list)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& s : list) {
        if (!seen.contains(s)) {
            seen.insert(s);
            out << s;
        }
    }
    return out;
}

}  // namespace

SSHConfig SSHConfig::load(const QString& home)
{
    Reader reader {home, {}, {}, {}, {}};
    reader.readFile(home + QStringLiteral("/.ssh/config"));
    QStringList hosts = unique(reader.hosts);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // stable_sort keeps reading order among names the collator ranks equal, such as "Web" and
    // "web".
    std::stable_sort(hosts.begin(), hosts.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return {hosts, unique(reader.identityFiles), reader.files};
}

SSHConfig SSHConfig::parse(const QString& text, const QString& home)
{
    Reader reader {home, {}, {}, {}, {}};
    // The text is not itself a file, so files lists only what its Include lines opened, and hosts
    // stay in reading order.
    reader.readLines(text, home + QStringLiteral("/.ssh"));
    return {unique(reader.hosts), unique(reader.identityFiles), reader.files};
}

}  // namespace vemra
