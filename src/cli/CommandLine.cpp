/*
 * Parses the vemra command line and runs show, copy, run, ssh or the hidden bootstrap command.
 * vemraMain dispatches on the first argument inside guarded(), which turns VemraError and other
 * standard exceptions into a message on standard error and an exit status. Secrets are read
 * through SecretAccess. copy and run first call check() on every entry they need and then
 * readChecked() for each one. run resolves the program's real path before any read so that the
 * check judges that file, and it hands Runner each secret value to mask in the command's output.
 */
#include "CommandLine.h"

#include "Bootstrapping.h"
#include "SecretAccess.h"

#include "core/Clipboard.h"
#include "core/Runner.h"
#include "core/Text.h"
#include "core/Tool.h"
#include "core/VemraError.h"

#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <system_error>

#include <unistd.h>

namespace vemra::cli {

// Printed only for the help command; usage errors print the matching usageLine() and a hint
// instead.
const char usageText[] =
    "usage: vemra <command> [arguments]\n"
    "\n"
    "Commands:\n"
    "  show ENTRY        print the secret of ENTRY\n"
    "  copy ENTRY        put its first line on the clipboard, cleared after the\n"
    "                    \"clipboardSeconds\" setting (default 20 seconds)\n"
    "  run [-e NAME=ENTRY]... [--stdin ENTRY] [--] COMMAND [ARG]...\n"
    "                    run COMMAND with the first line of ENTRY in the environment\n"
    "                    variable NAME (-e, repeatable), and/or the whole secret of\n"
    "                    ENTRY first on its standard input (--stdin; a piped standard\n"
    "                    input follows it). Secrets in its output are shown as\n"
    "                    [secret:ENTRY]; Ctrl-C goes to COMMAND. Exits with its status.\n"
    "  ssh [-F CONFIG] ALIAS\n"
    "                    ssh to ALIAS; at a sudo password prompt it offers to type the\n"
    "                    host's sudo entry (hosts/ALIAS/sudo, ...), Ctrl-] types it at\n"
    "                    once. Exits with ssh's status. -F is passed on to ssh.\n"
    "  --help            show this text\n"
    "\n"
    "Started as vemra-askpass (SSH_ASKPASS, GIT_ASKPASS, SUDO_ASKPASS), it answers the\n"
    "passphrase and password prompts of ssh, ssh-add, git and sudo -A from the vault.\n"
    "\n"
    "The vault lies in $PASSAGE_DIR, else ~/.passage; scripts/bootstrap-store.sh creates it.\n"
    "Every read asks you to confirm and is written to the vault's audit.log. Agents\n"
    "(VEMRA_AGENT or CLAUDECODE set) are held to the rules in the vault's \"policy\" file.\n"
    "\n"
    "Exit status: 2 bad usage, 3 refused, 4 entry not found, 1 other errors; run and ssh\n"
    "exit with the command's own status.\n";

namespace {

QString joined(const QStringList& command) { return command.join(QLatin1Char(' ')); }

void printUsage(FILE* to) { std::fputs(usageText, to); }

// The one line a usage error shows for `command`.
QString usageLine(const QString& command)
{
    // Chosen by the first argument, so an error inside a command shows that command's syntax; an
    // empty or unknown name gives the general line.
    if (command == QStringLiteral("show") || command == QStringLiteral("copy")) {
        return QStringLiteral("usage: vemra %1 ENTRY").arg(command);
    }
    if (command == QStringLiteral("run")) {
        return QStringLiteral("usage: vemra run [-e NAME=ENTRY]... [--stdin ENTRY] [--] COMMAND [ARG]...");
    }
    if (command == QStringLiteral("ssh")) return QStringLiteral("usage: vemra ssh [-F CONFIG] ALIAS");
    return QStringLiteral("usage: vemra <command> [arguments]");
}

// The app's setting, held to the range its settings window offers.
int clipboardSeconds()
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vemra"), QStringLiteral("Vemra"));
    bool ok = false;
    const int seconds = settings.value(QStringLiteral("clipboardSeconds"), 20).toInt(&ok);
    // A missing value gives 20 and a non-numeric one also gives 20; numbers are clamped, so 300
    // becomes 120 and 1 becomes 5.
    return ok ? std::clamp(seconds, 5, 120) : 20;
}

EntryName oneEntry(const QStringList& arguments, const char* command)
{
    // Exactly one argument, not starting with '-', is required: both "show -x" and "show a b" are
    // usage errors rather than entry names.
    if (arguments.size() != 1 || arguments.first().startsWith(QLatin1Char('-'))) {
        throw VemraError::usage(QStringLiteral("usage: vemra %1 ENTRY").arg(QLatin1String(command)));
    }
    return EntryName(arguments.first());
}

}  // namespace

void writeAll(int fd, const char* data, std::size_t size)
{
    // Loops until every byte is written. EINTR retries the same write, and any other error throws
    // system_error carrying errno.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "cannot write the output");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

RunArguments RunArguments::parse(const QStringList& arguments)
{
    // Static, so the pattern is compiled once for every parse.
    static const QRegularExpression variableName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    RunArguments result;
    qsizetype i = 0;
    // Consumes an option together with its argument by advancing i by two, and throws when the
    // option is the last argument.
    auto value = [&](const QString& option) {
        if (i + 1 >= arguments.size()) throw VemraError::usage(option + QStringLiteral(" needs an argument"));
        i += 2;
        return arguments[i - 1];
    };
    while (i < arguments.size()) {
        const QString& argument = arguments[i];
        // "--" is dropped and ends option parsing, so the command that follows may itself begin
        // with '-'.
        if (argument == QStringLiteral("--")) {
            ++i;
            break;
        }
        if (argument == QStringLiteral("-e") || argument == QStringLiteral("--env")) {
            const QString pair = value(argument);
            const qsizetype equals = pair.indexOf(QLatin1Char('='));
            const QString name = pair.left(equals);
            // The split is at the first '=', so an entry name may hold '='. "TOKEN=api/key" gives
            // TOKEN and api/key, while "=x" fails the name pattern and text without '=' fails on
            // equals < 0.
            if (equals < 0 || !variableName.match(name).hasMatch()) {
                throw VemraError::usage(QStringLiteral("-e takes NAME=ENTRY with a variable name, not \"%1\"").arg(pair));
            }
            result.variables.push_back({name, EntryName(pair.mid(equals + 1))});
        } else if (argument == QStringLiteral("--stdin")) {
            const QString entry = value(argument);
            // A second --stdin is rejected only after its value has been consumed.
            if (result.standardInput) throw VemraError::usage(QStringLiteral("--stdin may be given once"));
            result.standardInput = EntryName(entry);
        } else if (argument.startsWith(QLatin1Char('-'))) {
            throw VemraError::usage(QStringLiteral("unknown option for run: ") + argument);
        } else {
            // The first argument that is not an option starts the command, and its own options
            // pass through untouched.
            break;
        }
    }
    result.command = arguments.mid(i);
    if (result.command.isEmpty()) throw VemraError::usage(QStringLiteral("no command given"));
    // At least one secret is required, either through -e or through --stdin.
    if (result.variables.empty() && !result.standardInput) {
        throw VemraError::usage(QStringLiteral("no secret given: use -e NAME=ENTRY or --stdin ENTRY"));
    }
    return result;
}

SSHArguments SSHArguments::parse(const QStringList& arguments)
{
    SSHArguments result;
    QStringList rest = arguments;
    // -F is recognised only in the first position: ["-F","cfg","web"] gives config cfg and alias
    // web, while ["web","-F","cfg"] fails the count.
    if (rest.size() >= 2 && rest.first() == QStringLiteral("-F")) {
        result.configFile = rest[1];
        rest = rest.mid(2);
    }
    if (rest.size() != 1) throw VemraError::usage(QStringLiteral("usage: vemra ssh [-F CONFIG] ALIAS"));
    result.alias = rest.first();
    return result;
}

int guarded(const QString& program, const std::function<int()>& body, const QString& usageLine)
{
    // Every diagnostic line starts with the program name, for example "vemra: ".
    const QByteArray prefix = program.toLocal8Bit() + ": ";
    // Messages may carry text from outside (a prompt, a name); it must not
    // drive the terminal they are shown on.
    auto line = [&](const QString& text) {
        // Escaping each line separately keeps line feeds as real breaks while any other control
        // character is shown escaped.
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString& each : lines) each = text::escapedControls(each);
        std::fputs((prefix + lines.join(QLatin1Char('\n')).toLocal8Bit() + "\n").constData(), stderr);
    };
    try {
        return body();
    } catch (const VemraError& error) {
        line(error.description());
        // For usage errors the message is followed by the command's usage line, unless the message
        // already is one, and then by the help hint.
        if (error.kind() == VemraError::Kind::usage) {
            const QString message = error.description();
            if (!usageLine.isEmpty() && !message.startsWith(QStringLiteral("usage: "))) {
                std::fputs((usageLine + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
            }
            std::fputs("Try \"vemra --help\".\n", stderr);
        }
        return error.exitCode();
    } catch (const std::exception& error) {
        line(QString::fromLocal8Bit(error.what()));
        return 1;
    }
}

int show(const QStringList& arguments)
{
    const EntryName entry = oneEntry(arguments, "show");
    const SecretAccess access = SecretAccess::fromProcess();
    // Read with the show purpose, no command line and no program.
    const Secret secret = access.read(entry, Purpose::show(), QStringLiteral("show"), {}, std::nullopt);
    const Bytes& bytes = secret.bytes();
    writeAll(STDOUT_FILENO, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A terminal gets its prompt back on a line of its own; a pipe gets the bytes as stored.
    if (::isatty(STDOUT_FILENO) && (bytes.empty() || bytes.back() != '\n')) writeAll(STDOUT_FILENO, "\n", 1);
    return 0;
}

int copy(const QStringList& arguments)
{
    const EntryName entry = oneEntry(arguments, "copy");
    const SecretAccess access = SecretAccess::fromProcess();
    const QString verb = QStringLiteral("copy");
    // The check comes before the display test, so no secret is read when there is no clipboard to
    // put it on.
    access.check({entry}, verb, {}, std::nullopt);
    if (!hasDisplay(access.environment())) {
        throw VemraError::io(QStringLiteral("no display for the clipboard (neither WAYLAND_DISPLAY nor DISPLAY is set)"));
    }
    const int seconds = clipboardSeconds();
    const Secret secret = access.readChecked(entry, Purpose::copy(), verb, {});
    Clipboard::scheduleClear(secret.primary(), seconds, access.environment(), Clipboard::helperProgram());
    // The notice goes to standard error so nothing reaches standard output.
    std::fputs(QStringLiteral("Copied %1 to the clipboard; it is cleared in %2 seconds.\n")
                   .arg(entry.value(), QString::number(seconds))
                   .toLocal8Bit()
                   .constData(),
               stderr);
    return 0;
}

int run(const QStringList& arguments)
{
    const RunArguments parsed = RunArguments::parse(arguments);
    const SecretAccess access = SecretAccess::fromProcess();
    const QString commandLine = joined(parsed.command);
    const Purpose purpose = Purpose::command(commandLine);

    // The rules judge the file that will run, found once before any read: a
    // link named after an allowed program is judged by what it points to.
    Environment childEnvironment = access.environment();
    // The lookup uses the child's environment, and realpath resolves links; a failure at either
    // step is reported as a missing tool.
    const std::optional<QString> found = Tool::find(parsed.command.first(), childEnvironment);
    char real[PATH_MAX];
    if (!found || !::realpath(found->toLocal8Bit().constData(), real))
        throw VemraError::missingTool(parsed.command.first());
    const QString program = QString::fromLocal8Bit(real);

    std::vector<MaskSecret> masking;
    auto mask = [&](const Secret& secret, const EntryName& entry) {
        const QString text = text::decodeLossy(view(secret.bytes()));
        // Each line trimmed as the first one is for the environment (carriage
        // returns at both ends), so a value handed over is always masked.
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString value = Secret::fromString(line).primary();
            if (!value.isEmpty()) masking.push_back({value, entry.value()});
        }
    };
    const QString verb = QStringLiteral("run");
    std::vector<EntryName> entries;
    for (const RunArguments::Variable& variable : parsed.variables) entries.push_back(variable.entry);
    if (parsed.standardInput) entries.push_back(*parsed.standardInput);
    // All entries are checked together against the resolved program before any of them is read.
    access.check(entries, verb, commandLine, program);

    for (const RunArguments::Variable& variable : parsed.variables) {
        const Secret secret = access.readChecked(variable.entry, purpose, verb, commandLine);
        // The variable receives only the secret's primary value, and its lines are still masked.
        childEnvironment.insert(variable.name, secret.primary());
        mask(secret, variable.entry);
    }
    std::optional<Bytes> input;
    if (parsed.standardInput) {
        const Secret secret = access.readChecked(*parsed.standardInput, purpose, verb, commandLine);
        // Standard input receives the whole secret, not only its first line.
        input = secret.bytes();
        mask(secret, *parsed.standardInput);
    }
    // argv[0] is the path as found on PATH, while the resolved real path is the file that runs.
    return Runner::run(program, QStringList{*found} + parsed.command.mid(1), childEnvironment, input, masking);
}

int vemraMain(const QStringList& arguments)
{
    // Computed outside the guarded body so guarded() can print it after a usage error.
    const QString usage = usageLine(arguments.value(0));
    return guarded(QStringLiteral("vemra"), [&]() -> int {
        if (arguments.isEmpty()) throw VemraError::usage(QStringLiteral("no command given"));
        const QString command = arguments.first();
        const QStringList rest = arguments.mid(1);
        // Three spellings ask for help, and any extra argument is a usage error.
        if (command == QStringLiteral("--help") || command == QStringLiteral("-h") || command == QStringLiteral("help")) {
            if (!rest.isEmpty()) throw VemraError::usage(QStringLiteral("--help takes no arguments"));
            printUsage(stdout);
            return 0;
        }
        if (command == QStringLiteral("show")) return show(rest);
        if (command == QStringLiteral("copy")) return copy(rest);
        if (command == QStringLiteral("run")) return run(rest);
        if (command == QStringLiteral("ssh")) return ssh(rest);
        // Dispatched like the other commands but left out of usageText.
        if (command == bootstrapCommand) return bootstrap(rest);
        throw VemraError::usage(QStringLiteral("unknown command: ") + command);
    }, usage);
}

}  // namespace vemra::cli
