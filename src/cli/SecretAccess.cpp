/*
 * Decides how the command-line tool confirms and records each read of a secret. fromProcess
 * gathers the environment, the caller, the terminal and this program's folder. check applies the
 * agent policy and verifies that each entry exists; readChecked picks a Presence, builds the
 * reason text and reads through a Store built with the chosen environment and terminal mode.
 * recordingFailure wraps each step so that a failure is audited before it propagates, and a
 * successful read gets one "cli" record. check must come before readChecked; read does both.
 */
#include "SecretAccess.h"

#include "Askpass.h"

#include "core/Audit.h"
#include "core/Policy.h"
#include "core/Reason.h"
#include "core/VemraError.h"
#include "platform/Bundle.h"

#include <QDir>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace vemra::cli {

namespace {

QString languageTag(QString value)
{
    // For example "nl_NL.UTF-8@euro" is cut to "nl_NL" and becomes "nl-NL".
    value = value.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    return value.replace(QLatin1Char('_'), QLatin1Char('-'));
}

// The program that asked, for the prompt on the display: whatever an agent
// calls itself, this is what runs. Control characters are shown escaped.
QString programSuffix(bool dutch)
{
    QString shown;
    // An unknown parent program is shown as "?".
    for (const QChar c : parentProgram().value_or(QStringLiteral("?"))) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return (dutch ? QStringLiteral(" (programma: ") : QStringLiteral(" (program: ")) + shown + u')';
}

}  // namespace

QStringList preferredLanguages(const Environment& environment)
{
    QStringList result;
    const QString list = environment.value(QStringLiteral("LANGUAGE"));
    // SkipEmptyParts turns "nl::en" into ["nl", "en"]; an empty or unset LANGUAGE falls through to
    // the locale variables.
    for (const QString& item : list.split(QLatin1Char(':'), Qt::SkipEmptyParts)) result << languageTag(item);
    if (!result.isEmpty()) return result;
    // Only the first non-empty variable counts and gives a single tag; with none set the list is
    // empty.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = environment.value(QString::fromLatin1(name));
        if (!value.isEmpty()) return {languageTag(value)};
    }
    return {};
}

bool hasDisplay(const Environment& environment)
{
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
           || !environment.value(QStringLiteral("DISPLAY")).isEmpty();
}

bool hasControllingTerminal()
{
    // O_NOCTTY keeps the open from acquiring a controlling terminal; the descriptor is closed at
    // once because only the success matters.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

Presence Presence::choose(const Environment& environment, const Caller& caller, bool hasTerminal,
                          const QString& executableFolder)
{
    // An agent never takes the terminal road, even when a terminal is present.
    const bool terminalRoad = hasTerminal && !caller.isAgent();
    const Age::Terminal terminal = terminalRoad ? Age::Terminal::keep : Age::Terminal::detach;
    // An agent could name a prompt program that answers yes; its reads are
    // confirmed by vemra-confirm alone.
    if (!caller.isAgent() && !environment.value(promptVariable).isEmpty()) return {terminal, environment};
    // A person on a terminal keeps the environment unchanged with Age::Terminal::keep.
    if (terminalRoad) return {terminal, environment};
    if (hasDisplay(environment)) {
        Environment withPrompt = environment;
        // This replaces any prompt program an agent named, and age runs detached from the
        // terminal.
        withPrompt.insert(promptVariable, QDir(executableFolder).filePath(QStringLiteral("vemra-confirm")));
        return {Age::Terminal::detach, withPrompt};
    }
    if (caller.isAgent()) {
        throw VemraError::noTTY(QStringLiteral(
            "no display to confirm this read: an agent's reads are confirmed on the display, never on a terminal"));
    }
    // A person with neither a terminal nor a display is refused with a message that mentions both.
    throw VemraError::noTTY(QStringLiteral("no terminal or display to confirm this read"));
}

SecretAccess SecretAccess::fromProcess()
{
    Environment environment = processEnvironment();
    // Whether stdout is a terminal is passed on to Caller::detect.
    Caller caller = Caller::detect(environment, ::isatty(STDOUT_FILENO) == 1);
    return SecretAccess(std::move(environment), std::move(caller), hasControllingTerminal(),
                        Bundle::executableFolder());
}

// paths_ is built from environment_, so environment_ must stay declared before paths_ in the
// class.
SecretAccess::SecretAccess(Environment environment, Caller caller, bool hasTerminal, QString executableFolder)
    : environment_(std::move(environment)),
      caller_(std::move(caller)),
      paths_(Paths::fromEnvironment(environment_)),
      hasTerminal_(hasTerminal),
      executableFolder_(std::move(executableFolder))
{
}

// Terminal::detach and the unchanged environment: lookups never prompt.
Store SecretAccess::lookupStore() const { return Store(paths_, Age(environment_, Age::Terminal::detach)); }

void SecretAccess::record(const QString& verb, const QString& entry, const QString& command,
                          const QString& result) const
{
    const Audit audit(paths_);
    const std::optional<QString> lost = audit.record(caller_, verb, entry, command, result);
    // The read goes on; the user learns once that its trail is missing.
    static bool warned = false;
    // `warned` is shared by every SecretAccess in the process, so the warning is printed at most
    // once per process.
    if (!lost || warned) return;
    warned = true;
    std::fputs(QStringLiteral("vemra: warning: cannot write the audit log %1: %2\n")
                   .arg(audit.url(), *lost)
                   .toLocal8Bit()
                   .constData(),
               stderr);
}

QString SecretAccess::agentSubject() const
{
    // An agent known only as "an agent" ("VEMRA_AGENT=1") is not named twice.
    const QString name = caller_.name();
    // Both an empty name and the plain name "agent" give "an agent"; any other name gives e.g.
    // "agent builder".
    if (name.isEmpty() || name == QLatin1String("agent")) return QStringLiteral("an agent");
    return QStringLiteral("agent ") + name;
}

void SecretAccess::check(const std::vector<EntryName>& entries, const QString& verb, const QString& command,
                         const std::optional<QString>& policyCommand) const
{
    // Only agents are held to the policy; a person goes straight to the existence checks.
    if (caller_.isAgent()) {
        const Policy policy = Policy::load(paths_.policy());
        for (const EntryName& entry : entries) {
            // A policy that loaded with a problem refuses the first entry, so only that entry is
            // audited before the throw.
            if (policy.problem) {
                record(verb, entry.value(), command, QStringLiteral("cli denied: ") + *policy.problem);
                throw VemraError::refused(
                    QStringLiteral("%1 may not read %2: %3").arg(agentSubject(), entry.value(), *policy.problem));
            }
            // The first entry denied stops the loop; later entries are neither checked nor
            // recorded.
            const Policy::Decision decision = policy.decision(entry.value(), policyCommand);
            if (decision.allowed) continue;
            const QString rule = decision.rule.line();
            record(verb, entry.value(), command, QStringLiteral("cli denied by rule: ") + rule);
            throw VemraError::refused(QStringLiteral("%1 may not read %2: denied by the rule \"%3\"")
                                          .arg(agentSubject(), entry.value(), rule));
        }
    }
    // The store is built once, on the first entry; if building it throws, the failure is recorded
    // against that entry.
    std::optional<Store> store;
    for (const EntryName& entry : entries) {
        recordingFailure(verb, entry, command, [&] {
            if (!store) store = lookupStore();
            // A missing entry becomes notFound, which recordingFailure records as "cli failed: …".
            if (!store->exists(entry)) throw VemraError::notFound(QStringLiteral("entry ") + entry.value());
        });
    }
}

Secret SecretAccess::read(const EntryName& entry, const Purpose& purpose, const QString& verb,
                          const QString& command, const std::optional<QString>& policyCommand) const
{
    check({entry}, verb, command, policyCommand);
    return readChecked(entry, purpose, verb, command);
}

Secret SecretAccess::readChecked(const EntryName& entry, const Purpose& purpose, const QString& verb,
                                 const QString& command) const
{
    std::optional<Secret> secret;
    recordingFailure(verb, entry, command, [&] {
        // Presence is chosen inside the recorded step, so a noTTY refusal is audited too.
        const Presence presence = Presence::choose(environment_, caller_, hasTerminal_, executableFolder_);
        const QStringList languages = preferredLanguages(environment_);
        QString reason = Reason::text(entry, purpose, caller_, languages);
        // The program name is added only when a prompt program is set in the chosen environment,
        // whether a person's own or vemra-confirm.
        if (!presence.environment.value(Presence::promptVariable).isEmpty())
            reason += programSuffix(Reason::prefersDutch(languages));
        Store store(paths_, Age(presence.environment, presence.terminal));
        secret = store.readSecret(entry, reason);
    });
    // The success record comes after the read; `secret` is set here because the step returned
    // without throwing.
    record(verb, entry.value(), command, QStringLiteral("cli"));
    return std::move(*secret);
}

void SecretAccess::recordingFailure(const QString& verb, const EntryName& entry, const QString& command,
                                    const std::function<void()>& step) const
{
    try {
        step();
    } catch (const VemraError& error) {
        record(verb, entry.value(), command, QStringLiteral("cli failed: ") + error.description());
        throw;
    } catch (const std::exception& error) {
        record(verb, entry.value(), command, QStringLiteral("cli failed: ") + QString::fromLocal8Bit(error.what()));
        throw;
    }
}

}  // namespace vemra::cli
