// The command-line tool's whole run against a bare `age -d` of the same entry
// with the same key, paired: vemra-askpass answering an ssh key passphrase
// prompt (resolve, checks, reason, read, audit line), and `vemra show`.
// The vault's own kind of key: the plug-in's confirmed key, its prompt
// /bin/true. Runs the programs of a private installation of this build.
//   vemra-bench-command-start [pairs]
#include "Paired.h"
#include "core/Subprocess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>

using namespace vemra;

namespace {

// The first three fields of /proc/loadavg, or "?" when the file cannot be opened.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2) : QStringLiteral("?");
}

// Runs program in a new session, passing input when it is given, and throws with its stderr on any
// non-zero status, so a failing run is never timed.
SubprocessResult mustRun(const QString& program, const QStringList& arguments, const Environment& environment,
                         const Bytes* input = nullptr)
{
    SubprocessResult r = Subprocess::run(program, arguments, environment, input, {.newSession = true});
    if (r.status != 0) {
        throw std::runtime_error((program + QStringLiteral(" failed: ") + r.stderrText()).toStdString());
    }
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    // Pair count from the first argument, 60 by default; a non-numeric argument gives 0.
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 60;
    QTemporaryDir tmp;
    const QString prefix = tmp.filePath(QStringLiteral("prefix"));
    const Environment system{{"PATH", "/usr/bin:/bin"}, {"HOME", tmp.path()}, {"LC_ALL", "C"}};
    // Installs this build, stripped, into a temporary prefix, so the programs measured are the
    // installed ones.
    mustRun(QStringLiteral(VEMRA_CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(VEMRA_BUILD_DIR), QStringLiteral("--prefix"), prefix,
             QStringLiteral("--strip")},
            system);
    const QString bin = prefix + QStringLiteral("/bin");

    // The vault as the bootstrap makes it: a confirmed key for secrets, a
    // plain one for metadata.
    const QString vault = tmp.filePath(QStringLiteral("vault"));
    QDir().mkpath(vault + QStringLiteral("/store/keys/deploy"));
    const QString plugin = bin + QStringLiteral("/age-plugin-se");
    // Makes a plug-in identity with the given access control and writes its tag recipient to the
    // recipients file.
    const auto keygen = [&](const QString& access, const QString& identities, const QString& recipients) {
        mustRun(plugin, {"keygen", "--access-control", access, "--recipient-type", "tag", "-o", identities}, system);
        const SubprocessResult r =
            mustRun(plugin, {"recipients", "--recipient-type", "tag", "-i", identities}, system);
        QFile out(recipients);
        if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the recipients");
        out.write(toByteArray(r.stdout));
    };
    // Secrets use the biometry-confirmed key, and metadata the one with no access control.
    keygen(QStringLiteral("any-biometry"), vault + "/identities", vault + "/store/.age-recipients");
    keygen(QStringLiteral("none"), vault + "/identities.meta", vault + "/store/.age-recipients.meta");

    // The installed bin comes first on PATH. The plug-in prompt is /bin/true, so confirmation
    // needs no person.
    const Environment env{
        {"PATH", bin + ":/usr/bin:/bin"},
        {"HOME", tmp.path()},
        {"LANG", "C.UTF-8"},
        {"PASSAGE_DIR", vault},
        {"AGE_PLUGIN_SE_PROMPT", "/bin/true"},
    };
    const QString entry = vault + QStringLiteral("/store/keys/deploy/passphrase.age");
    const Bytes secret = toBytes(QByteArrayView("deploy key passphrase\n"));
    // Seals the secret, fed as input, to the secrets recipients, writing the entry file the three
    // programs read.
    mustRun(QStringLiteral("/usr/bin/age"), {"-e", "-R", vault + "/store/.age-recipients", "-o", entry}, env, &secret);

    const QString prompt = QStringLiteral("Enter passphrase for key '%1/.ssh/deploy': ").arg(tmp.path());
    using Run = std::function<SubprocessResult()>;
    const Run askpass = [&] { return mustRun(bin + "/vemra-askpass", {prompt}, env); };
    const Run show = [&] { return mustRun(bin + "/vemra", {"show", "keys/deploy/passphrase"}, env); };
    const Run age = [&] { return mustRun(QStringLiteral("/usr/bin/age"), {"-d", "-i", vault + "/identities", entry}, env); };
    // Each program must print exactly the secret before any timing, so no pairing compares a run
    // that read nothing.
    for (const auto& run : {askpass, show, age}) {
        if (run().stdoutText() != QStringLiteral("deploy key passphrase\n")) {
            std::fputs("a program did not give the entry's secret\n", stderr);
            return 1;
        }
    }

    // Load averages are printed before and after, so a busy machine shows next to the figures.
    std::printf("load average before: %s\n", qPrintable(loadAverage()));
    bench::paired(pairs, {}, askpass, age).print(QStringLiteral("vemra-askpass vs age -d"));
    bench::paired(pairs, {}, show, age).print(QStringLiteral("vemra show vs age -d"));
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
