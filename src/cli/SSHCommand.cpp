/*
 * Runs ssh to an alias inside a PTYSession and offers to type that host's sudo password from the
 * store into it. The arguments, the environment from SecretAccess and Tool, and the resolved
 * target are set up first; the joined ssh command line is what the audit log records. One lambda,
 * `offer`, serves both session callbacks: from onPrompt it asks y/N on the local terminal before
 * typing, and from onHotkey it types without asking. Around the read it puts back the terminal
 * settings saved at start, then restores the session's own.
 */
#include "CommandLine.h"
#include "SecretAccess.h"

#include "core/PTYSession.h"
#include "core/Resolver.h"
#include "core/SSH.h"
#include "core/Tool.h"
#include "core/VemraError.h"

#include <optional>

#include <termios.h>
#include <unistd.h>

namespace vemra::cli {

int ssh(const QStringList& arguments)
{
    const SSHArguments parsed = SSHArguments::parse(arguments);
    const SecretAccess access = SecretAccess::fromProcess();
    const Environment environment = Tool::augmentedEnvironment(access.environment());
    const SSHTarget target = SSH::resolve(parsed.alias, environment, parsed.configFile);

    QStringList command{QStringLiteral("ssh")};
    if (parsed.configFile) command << QStringLiteral("-F") << *parsed.configFile;
    command << parsed.alias;
    // The audit log gets this full command line, while the agent rules are asked about the program
    // "ssh" alone.
    const QString auditCommand = command.join(QLatin1Char(' '));

    // The session keeps the terminal raw; a confirmation asked on the terminal
    // needs it as the user had it.
    std::optional<termios> userTerminal;
    // When stdin is not a terminal, tcgetattr fails and userTerminal stays empty, so `offer` never
    // switches modes.
    if (termios saved; ::tcgetattr(STDIN_FILENO, &saved) == 0) userTerminal = saved;

    auto offer = [&](PTYSession& session, bool atPrompt) {
        std::optional<EntryName> entry;
        try {
            // A failed lookup is shown in the session and ends the offer with nothing typed.
            entry = Resolver::sudoEntry(target, access.lookupStore());
        } catch (const std::exception& error) {
            session.writeLocal(QStringLiteral("\r\n[vemra] ") + QString::fromLocal8Bit(error.what()) + QStringLiteral("\r\n"));
            return;
        }
        if (!entry) {
            // At a prompt a missing entry stays silent so the remote prompt is left to the user;
            // only the hotkey reports it.
            if (!atPrompt) session.writeLocal(QStringLiteral("\r\n[vemra] no sudo entry for %1\r\n").arg(parsed.alias));
            return;
        }
        if (atPrompt) {
            session.writeLocal(QStringLiteral("\r\n[vemra] type the password from %1? [y/N] ").arg(entry->value()));
            const std::optional<std::uint8_t> key = session.readLocalByte();
            session.writeLocal(QStringLiteral("\r\n"));
            // The hotkey answers the offer as it would anywhere else: type it now.
            if (!key || (*key != 'y' && *key != 'Y' && *key != session.hotkey)) return;
        }
        // `raw` takes the session's current settings so they can be put back once the read is
        // done.
        termios raw {};
        // Only when both calls succeed is `switched` true, and only then are the session's
        // settings restored.
        const bool switched = userTerminal && ::tcgetattr(STDIN_FILENO, &raw) == 0
                              && ::tcsetattr(STDIN_FILENO, TCSANOW, &*userTerminal) == 0;
        std::optional<Secret> secret;
        QString failure;
        try {
            secret = access.read(*entry, Purpose::sudoFill(parsed.alias), QStringLiteral("ssh"), auditCommand,
                                 QStringLiteral("ssh"));
        } catch (const VemraError& error) {
            failure = error.description();
        } catch (const std::exception& error) {
            failure = QString::fromLocal8Bit(error.what());
        }
        if (switched) ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        // Any failure is shown locally and nothing reaches the remote side.
        if (!secret) {
            session.writeLocal(QStringLiteral("[vemra] ") + failure + QStringLiteral("\r\n"));
            return;
        }
        Bytes typed = toBytes(secret->primary());
        // The carriage return ends the line as Enter would on a terminal.
        typed.push_back('\r');
        session.write(typed);
    };

    PTYSession session(command, environment);
    // When controlByte gives no byte for "]", the session keeps the hotkey it already had.
    if (const auto hotkey = SSH::controlByte(QStringLiteral("]"))) session.hotkey = *hotkey;
    session.onPrompt = [&](PTYSession& s) { offer(s, true); };
    session.onHotkey = [&](PTYSession& s) { offer(s, false); };
    return session.run();
}

}  // namespace vemra::cli
