/*
 * Answers one askpass prompt from the vault. askpassMain joins its arguments into the prompt text,
 * and AskpassPrompt classifies it. Each known kind resolves an entry name in the store and writes
 * one value and a line feed to standard output. Failures are thrown as VemraError inside
 * guarded(), which reports them and gives the exit status. Secrets are read through SecretAccess
 * with the parent program as the asker; parentProgram and localHostName look up the parent through
 * /proc and the host through gethostname.
 */
#include "Askpass.h"

#include "CommandLine.h"
#include "SecretAccess.h"

#include "core/AskpassPrompt.h"
#include "core/Metadata.h"
#include "core/Resolver.h"
#include "core/SSHTarget.h"
#include "core/VemraError.h"

#include <QFile>

#include <climits>

#include <unistd.h>

namespace vemra::cli {

namespace {

void answer(const QString& text)
{
    // writeAll retries interrupted and partial writes until the text and its line feed are all
    // out.
    const Bytes bytes = toBytes(text + QLatin1Char('\n'));
    writeAll(STDOUT_FILENO, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

EntryName required(const std::optional<EntryName>& entry, const QString& what)
{
    // A resolver's empty result becomes a not-found error naming `what`.
    if (!entry) throw VemraError::notFound(QStringLiteral("an entry for ") + what);
    return *entry;
}

QString userName(const EntryName& entry, const QString& host, const Store& store)
{
    // A non-empty username in the metadata wins. Otherwise an entry shaped accounts/HOST/USER for
    // this very host gives its last part, so accounts/git.example.com/deploy gives deploy for host
    // git.example.com.
    if (const auto name = store.readMetadata(entry)[Metadata::username]; name && !name->isEmpty()) return *name;
    const QStringList parts = entry.components();
    if (parts.size() == 3 && parts[0] == QStringLiteral("accounts") && parts[1] == host) return parts[2];
    throw VemraError::notFound(QStringLiteral("a username in ") + entry.value());
}

int answerPrompt(const QString& text)
{
    const AskpassPrompt prompt = AskpassPrompt::parse(text);
    if (prompt.kind == AskpassPrompt::Kind::unknown) {
        // Shown with its control characters escaped, as every message is.
        throw VemraError::notFound(QStringLiteral("an answer to the prompt \"%1\"").arg(prompt.text));
    }
    const SecretAccess access = SecretAccess::fromProcess();
    const Store store = access.lookupStore();
    const std::optional<QString> program = parentProgram();
    // asking falls back to an empty string when the parent is unknown, while program itself stays
    // nullopt.
    const QString asking = program.value_or(QString());
    const QString verb = QStringLiteral("askpass");

    switch (prompt.kind) {
    case AskpassPrompt::Kind::keyPassphrase: {
        const EntryName entry = required(Resolver::keyPassphraseEntry(prompt.path, store),
                                         QStringLiteral("the ssh key ") + prompt.path);
        answer(access.read(entry, Purpose::sshKey(prompt.path), verb, asking, program).primary());
        return 0;
    }
    case AskpassPrompt::Kind::hostPassword:
    case AskpassPrompt::Kind::gitPassword: {
        // who only names the account in the not-found message, for example user@host or just host.
        const QString who = prompt.user ? *prompt.user + QLatin1Char('@') + prompt.host : prompt.host;
        const EntryName entry = required(Resolver::passwordEntry(prompt.user, prompt.host, store),
                                         QStringLiteral("the password of ") + who);
        answer(access.read(entry, Purpose::password(prompt.host), verb, asking, program).primary());
        return 0;
    }
    case AskpassPrompt::Kind::gitUsername: {
        // A user name is metadata, not a secret: no prompt and no audit record.
        const EntryName entry = required(Resolver::passwordEntry(std::nullopt, prompt.host, store),
                                         QStringLiteral("the user name for ") + prompt.host);
        answer(userName(entry, prompt.host, store));
        return 0;
    }
    case AskpassPrompt::Kind::sudo: {
        // The host name serves as both alias and hostname, so the sudo entry is looked up under
        // this computer's name; it is empty if gethostname fails.
        const QString host = localHostName();
        SSHTarget local;
        local.alias = host;
        local.hostname = host;
        const EntryName entry =
            required(Resolver::sudoEntry(local, store), QStringLiteral("the sudo password of ") + host);
        answer(access.read(entry, Purpose::localSudo(), verb, asking, program).primary());
        return 0;
    }
    case AskpassPrompt::Kind::unknown: break;
    }
    // Reached only through the unknown case, which has already thrown above.
    return 1;
}

}  // namespace

std::optional<QString> parentProgram()
{
    char target[PATH_MAX];
    const QByteArray process = "/proc/" + QByteArray::number(::getppid());
    // readlink writes no terminating zero, so exactly n bytes are used; a result of 0 or -1 falls
    // through to the comm file.
    const ssize_t n = ::readlink((process + "/exe").constData(), target, sizeof target - 1);
    if (n > 0) return QString::fromLocal8Bit(target, n);
    // A parent running as another user, as sudo does, hides its executable
    // but not its name; without it the rules for that program would not apply.
    QFile name(QString::fromLocal8Bit(process + "/comm"));
    if (!name.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString text = QString::fromLocal8Bit(name.readAll()).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QString localHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The zeroed buffer and the size less one keep a terminating zero even when the name is cut
    // short.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return QString::fromLocal8Bit(name);
}

int askpassMain(const QStringList& arguments)
{
    return guarded(QStringLiteral("vemra-askpass"), [&]() -> int {
        if (arguments.isEmpty()) throw VemraError::usage(QStringLiteral("usage: vemra-askpass PROMPT"));
        // Arguments are joined with spaces, so a prompt split over several arguments is parsed as
        // one text.
        return answerPrompt(arguments.join(QLatin1Char(' ')));
    });
}

}  // namespace vemra::cli
