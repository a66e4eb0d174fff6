// The program archive runs where the system has none of its libraries, Qt
// plug-ins or age: a child in a mount namespace of its own hides them and runs
// the unzipped program there.
#include "../app/PluginVault.h"
#include "../cli/Installed.h"
#include "core/Secret.h"
#include "core/backup/Mirror.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

#include <archive.h>
#include <archive_entry.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vemra;
using test::TempDir;

namespace {

// Upper bound on the zip size, 45 × 1024 × 1024 = 47,185,920 bytes, checked against the archive a
// mirror run writes.
constexpr qint64 maximumArchiveSize = 45LL * 1024 * 1024;

// Whether this process may make a mount namespace (root, not refused by a
// container's seccomp rules).
bool canUnshare()
{
    // The probe runs in a throwaway child, so a successful unshare never moves the test process
    // itself into a new namespace.
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and stdio buffers the child inherited from the test process.
    if (pid == 0) _exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal also counts as refused, because WIFEXITED is then false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void unzip(const QString& zip, const QString& into)
{
    // Reads the zip with libarchive and writes each entry to disk. It keeps permissions and times,
    // and rejects entries that would write through symlinks or climb with "..".
    archive* in = archive_read_new();
    archive_read_support_format_zip(in);
    archive* out = archive_write_disk_new();
    archive_write_disk_set_options(out, ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                            ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    // ASSERT inside a void helper only returns from this helper; the calling test goes on after a
    // failure.
    ASSERT_EQ(archive_read_open_filename(in, zip.toUtf8().constData(), 65536), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(in, &entry) == ARCHIVE_OK) {
        // Each stored path is prefixed with the target folder, e.g. Vemra/vemra-app becomes
        // <into>/Vemra/vemra-app. Without the prefix, the disk writer would place it relative to
        // the working directory.
        const QByteArray path = (into + u'/' + QString::fromUtf8(archive_entry_pathname(entry))).toUtf8();
        archive_entry_set_pathname(entry, path.constData());
        ASSERT_EQ(archive_write_header(out, entry), ARCHIVE_OK) << archive_error_string(out);
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        // Copies the data blocks at their own offsets until the entry ends.
        while (archive_read_data_block(in, &block, &size, &offset) == ARCHIVE_OK)
            ASSERT_EQ(archive_write_data_block(out, block, size, offset), ARCHIVE_OK);
        ASSERT_EQ(archive_write_finish_entry(out), ARCHIVE_OK);
    }
    archive_read_free(in);
    archive_write_free(out);
}

// A headless sway run as an unprivileged user (it refuses root).
class Sway {
public:
    // The temp folder is opened to 0755 so that uid 65534 can reach the runtime folder inside it.
    Sway()
    {
        ::chmod(dir_.path().toUtf8().constData(), 0755);
        runtime_ = dir_.file("runtime");
        QDir().mkpath(runtime_);
        // The runtime folder must belong to uid 65534. If chown fails, pid_ stays -1, no sway
        // starts, and the test's socket check fails.
        if (::chown(runtime_.toUtf8().constData(), 65534, 65534) != 0) return;
        ::chmod(runtime_.toUtf8().constData(), 0700);
        // setpriv switches to uid and gid 65534 with no supplementary groups and runs sway with an
        // empty configuration. The headless backend and pixman renderer are set so no GPU or input
        // devices are needed.
        pid_ = Subprocess::startDetached(
            "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "sway", "-c", "/dev/null"},
            {{"PATH", "/usr/bin:/bin"}, {"HOME", dir_.path()}, {"XDG_RUNTIME_DIR", runtime_},
             {"WLR_BACKENDS", "headless"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}, {"WLR_RENDERER", "pixman"}});
        // For as long as it runs: a loaded machine may take a while to start it.
        test::eventually([&] { return QFileInfo::exists(socket()) || !running(); });
    }
    ~Sway()
    {
        // Nothing to stop or reap when sway never started.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // The socket the constructor waits for and the wayland run connects to.
    QString socket() const { return runtime_ + "/wayland-1"; }

private:
    // Not reaped here: its number stays its own until the destructor's wait.
    bool running() const
    {
        // Reads the state, the third space-separated field of /proc/<pid>/stat, e.g. "1234 (sway)
        // S …" gives S. Z means the process has exited but is not yet reaped, which counts as not
        // running.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
        const QList<QByteArray> fields = stat.open(QIODevice::ReadOnly) ? stat.readAll().split(' ') : QList<QByteArray>();
        return fields.size() > 2 && fields[2] != "Z";
    }

    TempDir dir_;
    QString runtime_;
    pid_t pid_ = -1;
};

// One program run inside the hiding child. name also names its three result files.
struct Command {
    QString name;
    QString program;
    QStringList arguments;
    Environment environment;
};

// Runs `runs` in a child that first hides every system copy of `hidden` (an
// empty file bound over each) and the system's Qt plug-ins; the outputs come
// back through files in `results`.
void runHidden(const QStringList& hidden, const std::vector<Command>& runs, const QString& results)
{
    // One empty file is bound over every hidden path, so each system copy still exists but is
    // empty.
    const QString empty = results + "/empty";
    test::writeFile(empty, {}, 0644);
    // Looked up in the parent before forking. The child then covers this folder with an empty
    // tmpfs, so no system plug-in can load.
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto fail = [](const char* what) {
            ::perror(what);
            _exit(90);
        };
        // The new mount namespace belongs to the child alone. Marking / recursively private stops
        // the bind mounts below from spreading back to the host.
        if (::unshare(CLONE_NEWNS) != 0) fail("unshare");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("private /");
        // Any failed bind ends the child with status 90 after perror, and the parent's assertion
        // reports it.
        for (const QString& path : hidden)
            if (::mount(empty.toUtf8().constData(), path.toUtf8().constData(), nullptr, MS_BIND, nullptr) != 0)
                fail(path.toUtf8().constData());
        if (::mount("tmpfs", plugins.toUtf8().constData(), "tmpfs", 0, "mode=0755") != 0) fail("tmpfs");
        // Runs happen one after another. Status, stdout and stderr go to <name>.status, .out and
        // .err. These files are the only way results reach the parent, since the mounts end with
        // the child.
        for (size_t i = 0; i < runs.size(); ++i) {
            SubprocessResult r;
            // A throw from Subprocess::run is recorded as status -1, with the exception text as
            // stderr, so later runs still happen.
            try {
                r = Subprocess::run(runs[i].program, runs[i].arguments, runs[i].environment, nullptr, {.newSession = true});
            } catch (const std::exception& e) {
                r.status = -1;
                r.stderr = toBytes(QByteArrayView(e.what()));
            }
            test::writeFile(results + "/" + runs[i].name + ".status", QByteArray::number(r.status));
            test::writeFile(results + "/" + runs[i].name + ".out", toByteArray(r.stdout));
            test::writeFile(results + "/" + runs[i].name + ".err", toByteArray(r.stderr));
        }
        // Exits 0 once every run has written its files, including runs that failed, so the parent
        // can read all of them.
        _exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the hiding child failed: " << status;
}

// The real files behind the system's copies of the libraries `names`.
QStringList systemCopies(const QStringList& names)
{
    // Resolves each bundled library name in three system folders to its canonical file, so the
    // bind covers the real file behind a versioned symlink. A file reached through several folders
    // is listed once.
    QStringList out;
    for (const QString& name : names)
        for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/lib", "/usr/local/lib"}) {
            const QString real = QFileInfo(QString::fromLatin1(folder) + u'/' + name).canonicalFilePath();
            if (!real.isEmpty() && !out.contains(real)) out << real;
        }
    return out;
}

}  // namespace

TEST(ProgramArchive, RunsWithoutTheSystemsLibrariesPluginsAndAge)
{
    // Root is needed for mount and unshare; without it, or when unshare is refused, the test is
    // skipped rather than failed.
    if (::getuid() != 0) GTEST_SKIP() << "mount namespaces need root";
    if (!canUnshare()) GTEST_SKIP() << "unshare(2) is refused here";
    // The keyring and X runs below borrow the session bus and the X display from the surrounding
    // environment.
    ASSERT_FALSE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty()) << "run under with-keyring";
    ASSERT_FALSE(qEnvironmentVariable("DISPLAY").isEmpty()) << "run under with-xvfb";

    // The archive, as a mirror run makes it from the installed programs.
    TempDir place;
    const QString mirror = place.file("Mirror");
    // copyApplication builds Vemra.app.zip in the mirror folder from the installed programs.
    ASSERT_TRUE(Mirror::copyApplication(test::installedBin(), mirror, processEnvironment()));
    const QString zip = mirror + "/Vemra.app.zip";
    EXPECT_LE(QFileInfo(zip).size(), maximumArchiveSize);
    const QString unpacked = place.file("unpacked");
    QDir().mkpath(unpacked);
    // Unpacked into a plain folder and started from there, outside the install location.
    unzip(zip, unpacked);
    const QString top = unpacked + "/Vemra";
    ASSERT_TRUE(QFileInfo(top + "/vemra-app").isExecutable());
    EXPECT_FALSE(QFileInfo::exists(top + "/bin/vemra-extract"));

    // A vault for the command-line tool, made while age is still there.
    test::PluginVault vault;
    // The one secret the show and copy runs read back: hunter2 with its trailing newline.
    vault.store().create(EntryName("web/login"), Secret::fromString("hunter2\n"), std::nullopt);

    // Started before the hiding child, so the wayland run inside it can reach the socket.
    Sway sway;
    ASSERT_TRUE(QFileInfo::exists(sway.socket())) << "sway did not start";

    const QStringList libraries = QDir(top + "/lib").entryList(QDir::Files);
    // More than 20 bundled libraries, a floor showing the archive carries its own dependencies.
    ASSERT_GT(libraries.size(), 20);
    std::printf("archive: %lld bytes, %lld libraries\n", QFileInfo(zip).size(), qsizetype(libraries.size()));
    // Every system file found under a bundled library's name is covered, plus the system age and
    // age-keygen. The bundled programs can then use only what the archive ships.
    QStringList hidden = systemCopies(libraries);
    hidden << QFileInfo("/usr/bin/age").canonicalFilePath() << QFileInfo("/usr/bin/age-keygen").canonicalFilePath();

    TempDir home;
    QDir().mkpath(home.file("config/Vemra"));
    // A five-second clipboard time, which the copy run's message must quote.
    test::writeFile(home.file("config/Vemra/Vemra.conf"), "[General]\nclipboardSeconds=5\n");
    QDir().mkpath(home.file("runtime"));
    ::chmod(home.file("runtime").toUtf8().constData(), 0700);
    const Environment base{
        {"PATH", "/usr/bin:/bin"},
        {"HOME", home.path()},
        {"XDG_CONFIG_HOME", home.file("config")},
        {"XDG_RUNTIME_DIR", home.file("runtime")},
        {"LANG", "C.UTF-8"},
    };
    // Copies base and adds or overrides the given pairs, giving each run its own environment.
    auto with = [&](std::initializer_list<std::pair<QString, QString>> extra) {
        Environment e = base;
        for (const auto& [k, v] : extra) e.insert(k, v);
        return e;
    };
    const QString launcher = top + "/vemra-app";
    // Three runs render a sample page through the offscreen, xcb and wayland platform plug-ins.
    // One runs the keychain probe over D-Bus, and two use the bundled command-line tool, with
    // /bin/true answering its presence prompt. The last runs the installed program under the same
    // hiding.
    const std::vector<Command> runs{
        {"offscreen", launcher, {"--sample-page", home.file("x.pdf")}, with({{"QT_QPA_PLATFORM", "offscreen"}})},
        {"xcb", launcher, {"--sample-page", home.file("y.pdf")},
         with({{"QT_QPA_PLATFORM", "xcb"},
               {"DISPLAY", qEnvironmentVariable("DISPLAY")},
               {"XAUTHORITY", qEnvironmentVariable("XAUTHORITY")}})},
        {"wayland", launcher, {"--sample-page", home.file("z.pdf")},
         with({{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", sway.socket()}})},
        {"keyring", launcher, {"--keychain-probe"},
         with({{"QT_QPA_PLATFORM", "offscreen"},
               {"DBUS_SESSION_BUS_ADDRESS", qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")}})},
        {"show", top + "/bin/vemra", {"show", "web/login"},
         with({{"PASSAGE_DIR", vault.root()}, {"AGE_PLUGIN_SE_PROMPT", "/bin/true"}})},
        {"copy", top + "/bin/vemra", {"copy", "web/login"},
         with({{"PASSAGE_DIR", vault.root()},
               {"AGE_PLUGIN_SE_PROMPT", "/bin/true"},
               {"DISPLAY", qEnvironmentVariable("DISPLAY")},
               {"XAUTHORITY", qEnvironmentVariable("XAUTHORITY")}})},
        {"installed", test::installed("vemra-app"), {"--sample-page", home.file("w.pdf")},
         with({{"QT_QPA_PLATFORM", "offscreen"}})},
    };
    TempDir results;
    // Blocks until the child has run every command and exited.
    runHidden(hidden, runs, results.path());

    // Reads a result file, e.g. result("show", "out") reads <results>/show.out.
    auto result = [&](const QString& name, const char* part) { return test::readFile(results.file(name + "." + part)); };
    for (const char* name : {"offscreen", "xcb", "wayland"}) {
        SCOPED_TRACE(name);
        // stderr is printed only when a check fails, to show why the run failed.
        EXPECT_EQ(result(name, "status"), "0") << result(name, "err").toStdString();
        EXPECT_EQ(result(name, "out"), "qr ok\n") << result(name, "err").toStdString();
    }
    // The probe reports the access group, then one full store, list, read and remove cycle against
    // the live keyring.
    EXPECT_EQ(result("keyring", "out"), "access group: org.vemra.Vemra\nstored, listed 1, read back probe, removed\n")
        << result("keyring", "err").toStdString();
    EXPECT_EQ(result("show", "status"), "0") << result("show", "err").toStdString();
    EXPECT_EQ(result("show", "out"), "hunter2\n");
    // The clipboard helper answers only once it holds the selection.
    EXPECT_EQ(result("copy", "status"), "0") << result("copy", "err").toStdString();
    EXPECT_EQ(result("copy", "err"), "Copied web/login to the clipboard; it is cleared in 5 seconds.\n");
    // The installed program relies on the system libraries now hidden, so it must fail and print
    // nothing. This shows the hiding took effect.
    EXPECT_NE(result("installed", "status"), "0");
    EXPECT_EQ(result("installed", "out"), "");
}
