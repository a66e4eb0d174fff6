/*
 * Turns the text of an askpass prompt into an AskpassPrompt. It trims the text, gives up on any
 * with a control character, then tries six patterns in order, each only when the prompt holds that
 * pattern's fixed text. The first pattern that matches picks the factory, and its capture groups
 * fill the path, user or host. A prompt no pattern matches comes back unknown with the trimmed
 * text.
 */
#include "AskpassPrompt.h"

#include "Text.h"

#include <QRegularExpression>

#include <array>
#include <mutex>

namespace vemra {

AskpassPrompt AskpassPrompt::keyPassphrase(const QString& path)
{
    AskpassPrompt p;
    p.kind = Kind::keyPassphrase;
    p.path = path;
    return p;
}

AskpassPrompt AskpassPrompt::hostPassword(const std::optional<QString>& user, const QString& host)
{
    AskpassPrompt p;
    p.kind = Kind::hostPassword;
    p.user = user;
    p.host = host;
    return p;
}

AskpassPrompt AskpassPrompt::gitPassword(const std::optional<QString>& user, const QString& host)
{
    // Shares hostPassword's fields, and only the kind differs.
    AskpassPrompt p = hostPassword(user, host);
    p.kind = Kind::gitPassword;
    return p;
}

AskpassPrompt AskpassPrompt::gitUsername(const QString& host)
{
    AskpassPrompt p;
    p.kind = Kind::gitUsername;
    p.host = host;
    return p;
}

AskpassPrompt AskpassPrompt::sudo(const std::optional<QString>& user)
{
    AskpassPrompt p;
    p.kind = Kind::sudo;
    p.user = user;
    return p;
}

AskpassPrompt AskpassPrompt::unknown(const QString& text)
{
    // The kind keeps its default of unknown, so only the text is set.
    AskpassPrompt p;
    p.text = text;
    return p;
}

namespace {

struct Form {
    QStringView contained;
    const char* source;
    // call_once compiles the pattern once, even when two threads match the same form at once; the
    // members are mutable so that compiled() works on the const static array.
    mutable std::once_flag once;
    mutable QRegularExpression re;

    const QRegularExpression& compiled() const
    {
        std::call_once(once, [this] {
            re = QRegularExpression(QString::fromUtf8(source), QRegularExpression::UseUnicodePropertiesOption);
            re.optimize();
        });
        return re;
    }
};

bool hasControlCharacter(const QString& s)
{
    for (const QChar c : s) {
        if (c.category() == QChar::Other_Control) return true;
    }
    return false;
}

}  // namespace

AskpassPrompt AskpassPrompt::parse(const QString& prompt)
{
    const QString text = text::trimmedWhitespaceAndNewlines(prompt);
    if (hasControlCharacter(text)) return unknown(text);

    // Each pattern with a text every match of it contains: a pattern is
    // compiled, once, only when a prompt holds its text, so the askpass helper
    // (one prompt per process) compiles one pattern, not six.
    static const std::array<Form, 6> forms {{
        {u"Enter passphrase for ", R"(^Enter passphrase for (?:key )?['"]?([^'"]+?)['"]?:?$)"},
        {u"Password for ", R"(^Password for '?[a-z+]+://(?:([^@/']+)@)?([^/':]+))"},
        {u"Username for ", R"(^Username for '?[a-z+]+://([^/':]+))"},
        {u"assword", R"(^\(([^@)]+)@([^)]+)\) [Pp]assword:?$)"},
        {u"'s password", R"(^([^@\s]+)@([^\s']+)'s password:?$)"},
        {u"[sudo] password for ", R"(^\[sudo\] password for ([^:]+):?$)"},
    }};
    for (std::size_t i = 0; i < forms.size(); ++i) {
        if (!text.contains(forms[i].contained)) continue;
        const QRegularExpressionMatch m = forms[i].compiled().match(text);
        if (!m.hasMatch()) continue;
        // The cases follow the order of forms: moving an entry sends its matches to a different
        // factory.
        switch (i) {
        // For "Enter passphrase for key '~/.ssh/key':" the path is ~/.ssh/key, without the quotes
        // or the colon.
        case 0: return keyPassphrase(m.captured(1));
        case 1: {
            const QString user = m.captured(1);
            // A prompt with no "user@" before the host leaves group 1 empty, which here means no
            // user.
            return gitPassword(user.isEmpty() ? std::nullopt : std::optional<QString>(user), m.captured(2));
        }
        case 2: return gitUsername(m.captured(1));
        case 3:
        // Both forms capture the user and then the host, and each needs at least one character of
        // the user.
        case 4: return hostPassword(m.captured(1), m.captured(2));
        case 5: return sudo(m.captured(1));
        }
    }
    return unknown(text);
}

}  // namespace vemra
