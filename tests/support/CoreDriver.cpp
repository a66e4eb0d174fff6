// Runs one core call on the vault of PASSAGE_DIR, so tests can run it as
// another user or under strace. Prints what it read; a failure goes to
// standard error as its message, with the error's exit status.
//
//   list                       entry names, then "unreadable <path>" lines
//   metadata                   "<name> <field>=<value>...", then "unreadable"/"damaged" lines
//   write|create <name>        the secret from standard input
//   move <from> <to> | trash <name> | purge <name> | restore <name>
//   mirror <folder>
//   rotate <old identity file> <new recipient> [<new identity file>]
//   save-rules                 the agent rules' text from standard input
//   restore-backup <mirror folder> <backup identity file>   keys: plain age keys made here
//   seal <file>                 prints the item's id
//   unseal <original path> <target>

#include "core/Environment.h"
#include "core/Paths.h"
#include "core/Policy.h"
#include "core/Store.h"
#include "core/Subprocess.h"
#include "core/Tool.h"
#include "core/VemraError.h"
#include "core/backup/KeyRotator.h"
#include "core/backup/Mirror.h"
#include "core/backup/Restorer.h"
#include "core/scan/results/Quarantine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <iostream>
#include <system_error>

using namespace vemra;

namespace {

void out(const QString& line) { std::cout << line.toStdString() << '\n'; }

Bytes readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw VemraError::io("cannot read " + path);
    return toBytes(QByteArrayView(file.readAll()));
}

Bytes standardInput()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return {};
    return toBytes(QByteArrayView(in.readAll()));
}

void printUnreadable(const std::vector<Unreadable>& unreadable)
{
    for (const Unreadable& u : unreadable) out("unreadable " + u.relative);
}

int run(const QStringList& args)
{
    const Environment env = processEnvironment();
    const Paths paths = Paths::fromEnvironment(env);
    const QString command = args.value(0);
    auto arg = [&](int i) {
        if (i >= args.size()) throw VemraError::usage("missing argument for " + command);
        return args[i];
    };

    if (command == "mirror") {
        const MirrorReport report = Mirror(paths).sync(arg(1));
        out(QStringLiteral("copied %1 removed %2 entries %3").arg(report.copied).arg(report.removed).arg(report.entries));
        return 0;
    }
    if (command == "rotate") {
        // One file at a time: its steps come in one order, on this thread only.
        KeyRotator rotator(paths, env);
        rotator.setJobs(1);
        const std::optional<Bytes> newIdentity = args.size() > 3 ? std::optional(readAll(arg(3))) : std::nullopt;
        const RotationReport report = rotator.rotate(readAll(arg(1)), arg(2), {}, newIdentity);
        out(QStringLiteral("rotated %1").arg(report.files));
        return 0;
    }
    if (command == "save-rules") {
        Policy::parsing(view(standardInput())).save(paths.policy());
        return 0;
    }
    if (command == "restore-backup") {
        const auto keys = [env](const Paths& p) {
            QDir().mkpath(p.root());
            const auto keygen = Tool::find("age-keygen", Tool::augmentedEnvironment(env));
            if (!keygen) throw VemraError::missingTool("age-keygen");
            for (const QString& file : {p.secretIdentity(), p.metadataIdentity()})
                if (!QFile::exists(file) && Subprocess::run(*keygen, {"-o", file}, env).status != 0)
                    throw VemraError::io("cannot make " + file);
        };
        // One file at a time: its steps come in one order, on this thread only.
        Restorer restorer(arg(1), paths, env, keys);
        restorer.setJobs(1);
        const RestoreReport report = restorer.restore(readAll(arg(2)));
        out(QStringLiteral("restored %1 %2 %3").arg(report.entries).arg(report.metadataFiles).arg(report.quarantined));
        return 0;
    }

    Store store(paths);
    if (command == "seal") {
        out(Quarantine(paths, store.age()).seal(arg(1), std::nullopt).id);
        return 0;
    }
    if (command == "unseal") {
        const Quarantine quarantine(paths, store.age());
        for (const QuarantineItem& item : quarantine.items())
            if (item.originalPath == arg(1)) {
                Quarantine(paths, store.age()).restore(item, arg(2), "unseal");
                return 0;
            }
        throw VemraError::notFound(arg(1) + " in the quarantine");
    }
    if (command == "list") {
        std::vector<Unreadable> unreadable;
        for (const EntryName& name : store.list(std::nullopt, &unreadable)) out(name.value());
        printUnreadable(unreadable);
    } else if (command == "metadata") {
        Store::Problems problems;
        for (const auto& [name, metadata] : store.allMetadata(&problems)) {
            QString line = name.value();
            for (const Metadata::Field& f : metadata.fields)
                if (f.key != Metadata::created && f.key != Metadata::modified) line += ' ' + f.key + '=' + f.value;
            out(line);
        }
        printUnreadable(problems.folders);
        for (const EntryName& name : problems.damaged) out("damaged " + name.value());
    } else if (command == "write") {
        store.write(EntryName(arg(1)), Secret(standardInput()), std::nullopt);
    } else if (command == "create") {
        store.create(EntryName(arg(1)), Secret(standardInput()), std::nullopt);
    } else if (command == "move") {
        store.move(EntryName(arg(1)), EntryName(arg(2)), "move");
    } else if (command == "trash" || command == "purge") {
        store.remove(EntryName(arg(1)), command == "purge");
    } else if (command == "restore") {
        store.restore(EntryName(arg(1)));
    } else {
        throw VemraError::usage("unknown command " + command);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments().mid(1));
    } catch (const VemraError& e) {
        std::cerr << e.description().toStdString() << '\n';
        return e.exitCode();
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
