#pragma once

#include "core/Age.h"
#include "core/Caller.h"
#include "core/EntryName.h"
#include "core/Environment.h"
#include "core/Paths.h"
#include "core/Purpose.h"
#include "core/Secret.h"
#include "core/Store.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vemra::cli {

// The user's preferred languages as the C library reads them: LANGUAGE (a
// ":"-separated list), else the first of LC_ALL, LC_MESSAGES and LANG; each
// without its ".codeset" and "@modifier", "_" read as "-".
QStringList preferredLanguages(const Environment& environment);

// Whether the environment names a display (WAYLAND_DISPLAY or DISPLAY).
bool hasDisplay(const Environment& environment);

// Whether this process has a controlling terminal someone could answer on.
bool hasControllingTerminal();

// How the key's presence prompt reaches the user for one read.
struct Presence {
    static inline const QString promptVariable = QStringLiteral("AGE_PLUGIN_SE_PROMPT");

    Age::Terminal terminal;
    Environment environment;  // for age: the caller's, with the prompt program when one is chosen

    // A prompt program a person already named in the environment is kept.
    // Otherwise a person on a terminal is asked there; without one, or for an
    // agent (a program driving a terminal, or naming its own prompt program,
    // could answer itself), vemra-confirm beside this program asks on the
    // display. With neither the read is refused with VemraError::noTTY.
    static Presence choose(const Environment& environment, const Caller& caller, bool hasTerminal,
                           const QString& executableFolder);
};

// Every read of a secret by the command-line tool: the agent rules, the
// confirmation prompt with its reason, and one audit record.
class SecretAccess {
public:
    // The process environment with the caller found from it and from stdout.
    static SecretAccess fromProcess();
    SecretAccess(Environment environment, Caller caller, bool hasTerminal, QString executableFolder);

    const Environment& environment() const { return environment_; }
    const Caller& caller() const { return caller_; }
    const Paths& paths() const { return paths_; }

    // For lookups that read only metadata: no prompt, no terminal.
    Store lookupStore() const;

    // What is checked before anyone is asked to confirm, in this order: the
    // agent rules for every entry (an agent denied by a rule gets
    // VemraError::refused naming it), the store, every entry's secret file.
    // `verb` and `command` go to the audit log; `policyCommand` is the program
    // the agent rules are asked about.
    void check(const std::vector<EntryName>& entries, const QString& verb, const QString& command,
               const std::optional<QString>& policyCommand) const;

    // check for one entry, then readChecked.
    Secret read(const EntryName& entry, const Purpose& purpose, const QString& verb, const QString& command,
                const std::optional<QString>& policyCommand) const;

    // The confirmation prompt with its reason, the read and its audit record,
    // for an entry `check` passed.
    Secret readChecked(const EntryName& entry, const Purpose& purpose, const QString& verb,
                       const QString& command) const;

    // For the audit trail of a refusal found before any read.
    void record(const QString& verb, const QString& entry, const QString& command, const QString& result) const;

private:
    // How a refusal names the agent: "agent builder", or "an agent".
    QString agentSubject() const;
    // Runs `step`; a failure is written to the audit log, then passed on.
    void recordingFailure(const QString& verb, const EntryName& entry, const QString& command,
                          const std::function<void()>& step) const;

    Environment environment_;
    Caller caller_;
    Paths paths_;
    bool hasTerminal_;
    QString executableFolder_;
};

}  // namespace vemra::cli
