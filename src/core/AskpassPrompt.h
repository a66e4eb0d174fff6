#pragma once

#include <QString>

#include <optional>

namespace vemra {

// What an askpass prompt of ssh, git or sudo asks for, and for which key file,
// user or host.
struct AskpassPrompt {
    enum class Kind { keyPassphrase, hostPassword, gitPassword, gitUsername, sudo, unknown };

    Kind kind = Kind::unknown;
    QString path;                 // keyPassphrase
    std::optional<QString> user;  // hostPassword, gitPassword, sudo
    QString host;                 // hostPassword, gitPassword, gitUsername
    QString text;                 // unknown: the trimmed prompt

    static AskpassPrompt keyPassphrase(const QString& path);
    static AskpassPrompt hostPassword(const std::optional<QString>& user, const QString& host);
    static AskpassPrompt gitPassword(const std::optional<QString>& user, const QString& host);
    static AskpassPrompt gitUsername(const QString& host);
    static AskpassPrompt sudo(const std::optional<QString>& user);
    static AskpassPrompt unknown(const QString& text);

    // Never fails. A prompt holding control characters (a line break inside
    // it, escape sequences) is unknown: no program asks that way, and nothing
    // read from it should reach an entry lookup.
    static AskpassPrompt parse(const QString& prompt);

    bool operator==(const AskpassPrompt&) const = default;
};

}  // namespace vemra
