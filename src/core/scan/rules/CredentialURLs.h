#pragma once

#include "DetectorParts.h"
#include "core/scan/text/Regex.h"

#include <QString>

#include <optional>
#include <string_view>

// What a credential URL's match holds: its user, password and host, the
// database it names, and whether it is a form written out in documentation.
namespace vemra::Detectors::parts {

// What a credentialURL match says of a database: the system its scheme
// names ("postgresql+psycopg2" is "postgresql") and the first path segment
// after the host and port, which may be empty. None for another scheme.
struct DatabaseURL {
    QString system, name;
};
std::optional<DatabaseURL> databaseOfURL(std::string_view line, const Regex::Match& m);

// A credential URL's parts. The user information ends at the last "@"
// before the host, so a raw "@" or "#" in a password stays in it.
struct URLParts {
    std::string_view user, password, host;
};
URLParts urlParts(std::string_view line, const Regex::Match& m);

// A URL's form written out in documentation ("scheme://user:pass@host",
// "rabbit://guest:password@localhost", "redis://[:password]@host",
// "rediss://default:REDACTED@…", "mysql://ser:heslo@…" in another
// language): a password that names itself or stands for one hidden. A
// dotfile of one's own holds the values in use: there only a placeholder
// host makes it one.
bool isPlaceholderURL(const URLParts& url, const FileTraits& file);

}  // namespace vemra::Detectors::parts
