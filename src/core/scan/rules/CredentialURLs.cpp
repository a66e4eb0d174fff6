#include "CredentialURLs.h"

#include "ValueShapes.h"
#include "core/scan/Detectors.h"
#include "core/scan/text/LineSummary.h"

#include <algorithm>

namespace vemra::Detectors::parts {

using lineSummary::isAsciiSpace;

std::optional<DatabaseURL> databaseOfURL(std::string_view line, const Regex::Match& m)
{
    const std::string_view from = line.substr(m.begin[0]);
    const QString system = q(from.substr(0, from.find_first_of("+:"))).toLower();
    if (!isDatabaseScheme(system)) return std::nullopt;
    size_t p = m.end[3];
    if (p < line.size() && line[p] == ':')
        for (++p; p < line.size() && line[p] >= '0' && line[p] <= '9';) ++p;
    if (p >= line.size() || line[p] != '/') return DatabaseURL{system, {}};
    const size_t start = ++p;
    while (p < line.size() && !isAsciiSpace(line[p]) && std::string_view("/?#\"'<>;,)").find(line[p]) == std::string_view::npos) ++p;
    return DatabaseURL{system, percentDecoded(line.substr(start, p - start))};
}

URLParts urlParts(std::string_view line, const Regex::Match& m)
{
    URLParts parts{m.group(line, 1), m.group(line, 2), m.group(line, 3)};
    const size_t at = parts.host.substr(0, parts.host.find_first_of("?\"'<>,;()")).rfind('@');
    if (at != std::string_view::npos) {
        parts.password = line.substr(m.begin[2], m.begin[3] + at - m.begin[2]);
        parts.host = parts.host.substr(at + 1);
    }
    return parts;
}

bool isPlaceholderURL(const URLParts& url, const FileTraits& file)
{
    if (file.ownValues) {
        const QString host = percentDecoded(url.host.substr(0, url.host.find_first_of("?#\"'<>,;()`"))).toLower();
        if (host != QLatin1String("host") && host != QLatin1String("hostname")) return false;
    }
    // An optional part in brackets is the form's syntax.
    const QString password = percentDecoded(url.password).toLower().remove(u'[').remove(u']');
    if (valueShapes::namesPassword(password) || password == QLatin1String("secret") || password == QLatin1String("redacted")) return true;
    // A default named in documentation and tests gives the user's name for
    // the password ("nova:nova@localhost"), or makes it of that name and a
    // few letters of a role ("kamailio:kamailiorw@localhost").
    const QString user = percentDecoded(url.user).toLower();
    if (password == user) return true;
    if (user.size() < 3 || !password.contains(user)) return false;
    const QString rest = QString(password).remove(password.indexOf(user), user.size());
    return rest.size() <= 3 && std::all_of(rest.begin(), rest.end(), [](QChar c) { return c >= u'a' && c <= u'z'; }) &&
           (password.startsWith(user) || password.endsWith(user));
}

}  // namespace vemra::Detectors::parts
