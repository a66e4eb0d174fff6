/*
 * Judges from a setting's name, split into words, whether its value is a fact about a secret (a
 * size, a duration, a format, a location, a state) rather than the secret itself.
 * namesAboutASecret uppercases the name, turns humps and separators into "_" and matches fixed
 * suffixes. speaksAboutItsSecret splits the name into lower-case parts, finds the last credential
 * word and tests the parts on either side of it. tellsOfItsSetting needs both that name test and
 * valueShapes::tellsOfSetting on the value, so a telling name alone never clears a value.
 */
#include "SettingNames.h"

#include "ValueShapes.h"

#include <QSet>

#include <cctype>
#include <string>
#include <vector>

namespace vemra::settingNames {

bool namesAboutASecret(std::string_view label)
{
    std::string name;
    for (size_t k = 0; k < label.size(); ++k) {
        const char c = label[k];
        // A hump (lower then upper) gets a "_", so "passwordPrompt" becomes "PASSWORD_PROMPT"; a
        // run of capitals gets none, so "SMTPPassword" becomes "SMTPPASSWORD".
        if (k > 0 && std::isupper(static_cast<unsigned char>(c)) && std::islower(static_cast<unsigned char>(label[k - 1]))) name += '_';
        name += c == '.' || c == '-' || c == ' ' ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
    }
    // The name must be longer than the suffix, so "_SIZE" alone is no match, and only the end
    // counts: "KEY_SIZE_MAX" matches nothing here.
    for (const std::string_view suffix : {"_SIZE", "_LENGTH", "_LEN", "_BITS", "_TYPE", "_FORMAT", "_SCHEME", "_ALGORITHM", "_DESC",
                                          "_DESCRIPTION", "_LABEL", "_PROMPT", "_HELP", "_MSG", "_MESSAGE"})
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) return true;
    return false;
}

namespace {

// The parts of a name in lower case, digits kept with the letters before
// them ("api_key_v2": "api", "key", "v2"; "SMTPPassword": "smtp", "password").
std::vector<QString> partsOf(std::string_view name)
{
    std::vector<QString> parts;
    std::string part;
    const auto flush = [&] {
        if (!part.empty()) parts.push_back(QString::fromStdString(part));
        part.clear();
    };
    for (size_t k = 0; k < name.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(name[k]);
        if (!std::isalnum(c)) {
            flush();
            continue;
        }
        // A capital starts a new part after a lower-case letter or a digit ("v2Key": "v2", "key").
        // It also ends a run of capitals when a lower-case letter follows it, so in "SMTPPassword"
        // the second "P" starts "password".
        if (std::isupper(c) && k > 0) {
            const unsigned char before = static_cast<unsigned char>(name[k - 1]);
            const bool nextLower = k + 1 < name.size() && std::islower(static_cast<unsigned char>(name[k + 1]));
            if (std::islower(before) || std::isdigit(before) || (std::isupper(before) && nextLower)) flush();
        }
        part += char(std::tolower(c));
    }
    flush();
    return parts;
}

bool isCredentialPart(const QString& part)
{
    return valueShapes::isCredentialWord(part) || part == QLatin1String("credential") || part == QLatin1String("credentials");
}

// Words that speak of something about a secret rather than whose it is.
bool speaksAbout(QString part)
{
    static const QSet<QString> words{
        // How long it lives, how often it is tried, how much of it there is.
        "ttl", "duration", "lifetime", "timeout", "expiry", "expiration", "expire", "expires", "expired", "exp", "age", "period",
        "interval", "delay", "day", "hour", "minute", "min", "second", "sec", "ms", "time", "date", "at", "since", "until", "window",
        "validity", "round", "iteration", "iter", "count", "num", "number", "attempt", "retry", "retries", "tries", "max", "limit",
        "threshold", "history", "reuse", "cost", "factor", "lockout", "strength", "complexity", "entropy", "length", "size", "bit", "len",
        // How it is made, kept or checked.
        "backend", "store", "storage", "provider", "source", "encryption", "encrypt", "encrypted", "hash", "hashing", "hasher", "cipher",
        "algorithm", "algo", "alg", "scheme", "format", "type", "kind", "mode", "method", "policy", "encoding", "engine", "driver",
        "plugin", "mechanism", "strategy", "generator", "manager", "handler", "helper", "command", "cmd", "program", "delimiter",
        "separator", "charset", "validator", "verification", "verify", "check",
        // Where it is found, what refers to it and what describes it.
        "file", "path", "dir", "directory", "folder", "location", "map", "ref", "reference", "name", "id", "uri", "url", "endpoint",
        "host", "hostname", "server", "port",
        "header", "env", "var", "variable", "version", "arn", "field", "param", "parameter", "property", "attribute", "attr", "column",
        "selector", "prefix", "suffix", "template", "pattern", "regex", "label", "prompt", "help", "msg", "message", "desc",
        "description", "hint", "question", "mask", "annotation", "collection", "role",
        // A state of it.
        "enabled", "enable", "disabled", "disable", "required", "require", "changed", "change", "set", "reset", "status", "state",
        "flag", "enforced", "enforce", "valid", "last", "allow", "allowed", "rotate", "rotation", "auto"};
    if (words.contains(part)) return true;
    // A plural of more than three letters is tried again without its "s" ("rounds" to "round");
    // short words such as "ms" keep it.
    if (part.size() > 3 && part.endsWith(u's')) part.chop(1);
    return words.contains(part);
}

// Words before a credential word that bound it ("MAX_TOKENS", "min_password_age").
bool bounds(const QString& part)
{
    return part == QLatin1String("max") || part == QLatin1String("min") || part == QLatin1String("maximum") || part == QLatin1String("minimum") ||
           part == QLatin1String("num");
}

}  // namespace

bool speaksAboutItsSecret(std::string_view name)
{
    const std::vector<QString> parts = partsOf(name);
    // The last credential part is the anchor; `last` stays at parts.size() when there is none, and
    // then the name speaks about no secret. For "x_secret_ttl" it is 1.
    size_t last = parts.size();
    for (size_t k = parts.size(); k-- > 0;)
        if (isCredentialPart(parts[k])) {
            last = k;
            break;
        }
    if (last == parts.size()) return false;
    for (size_t k = 0; k < parts.size(); ++k)
        if (k < last ? bounds(parts[k]) : k > last && speaksAbout(parts[k])) return true;
    return false;
}

bool tellsOfItsSetting(std::string_view label, const QString& value)
{
    // The name test runs first, so the value's shape is checked only under a name that speaks
    // about its secret.
    return speaksAboutItsSecret(label) && valueShapes::tellsOfSetting(value);
}

}  // namespace vemra::settingNames
