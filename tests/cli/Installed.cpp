#include "Installed.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vemra::test {

const QString& installedBin()
{
    static TempDir prefix;
    static const QString bin = [] {
        const SubprocessResult result =
            Subprocess::run(QStringLiteral(VEMRA_CMAKE_COMMAND),
                            {QStringLiteral("--install"), QStringLiteral(VEMRA_BUILD_DIR), QStringLiteral("--prefix"),
                             prefix.path(), QStringLiteral("--strip")},
                            processEnvironment());
        if (result.status != 0) throw std::runtime_error("cmake --install failed: " + result.stderrText().toStdString());
        return prefix.file(QStringLiteral("bin"));
    }();
    return bin;
}

QString installed(const QString& program) { return QDir(installedBin()).filePath(program); }

void replaceConfirm(const QByteArray& script)
{
    const QString path = installed(QStringLiteral("vemra-confirm"));
    QFile::remove(path);
    writeFile(path, script, 0755);
}

Environment toolEnvironment(const QString& vaultRoot, const QString& home)
{
    QDir().mkpath(home + QStringLiteral("/config"));
    return {
        {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin")},
        {QStringLiteral("HOME"), home},
        {QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config")},
        {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
        {QStringLiteral("PASSAGE_DIR"), vaultRoot},
        {QStringLiteral("AGE_PLUGIN_SE_PROMPT"), QStringLiteral("/bin/true")},
    };
}

SubprocessResult runInstalled(const QString& program, const QStringList& arguments, const Environment& environment,
                              const QByteArray* input)
{
    const Bytes bytes = input ? toBytes(QByteArrayView(*input)) : Bytes();
    return Subprocess::run(installed(program), arguments, environment, input ? &bytes : nullptr, {.newSession = true});
}

Started::Started(const QString& executable, const QStringList& arguments, const Environment& environment)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<QByteArray> storage;
    storage.push_back(executable.toLocal8Bit());
    for (const QString& a : arguments) storage.push_back(a.toLocal8Bit());
    std::vector<QByteArray> envStorage;
    for (auto it = environment.begin(); it != environment.end(); ++it) envStorage.push_back((it.key() + "=" + it.value()).toLocal8Bit());
    std::vector<char*> argv, envp;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : envStorage) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        throw std::runtime_error("posix_spawn failed");
    }
    pid_ = pid;
    out_ = fds[0];
}

Started::~Started()
{
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
}

bool Started::waitFor(const QByteArray& needle)
{
    char buffer[4096];
    while (!output_.contains(needle)) {
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, n);
    }
    return true;
}

void Started::signal(int number)
{
    ::kill(pid_, number);
    if (number != SIGSTOP) return;
    // A stop takes effect only once the program is next scheduled; until
    // then it may still act on what the caller does next.
    int status = 0;
    while (::waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (!WIFSTOPPED(status)) ended_ = status;
}

bool Started::running() const
{
    if (pid_ <= 0 || ended_) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
    const QList<QByteArray> fields = stat.open(QIODevice::ReadOnly) ? stat.readAll().split(' ') : QList<QByteArray>();
    return fields.size() > 2 && fields[2] != "Z";
}

int Started::wait()
{
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out_, buffer, sizeof buffer)) > 0) output_.append(buffer, n);
    int status = ended_.value_or(0);
    if (!ended_) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace vemra::test
