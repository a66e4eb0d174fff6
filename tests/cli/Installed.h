#pragma once

// The programs as users get them: installed with "cmake --install" into a
// private prefix, once per test process.

#include "core/Bytes.h"
#include "core/Environment.h"
#include "core/Subprocess.h"

#include <optional>

#include <QString>
#include <QStringList>

namespace vemra::test {

// The bin/ folder of the private installation.
const QString& installedBin();
QString installed(const QString& program);

// Puts `script` in place of the installed vemra-confirm, the only prompt an
// agent's reads get.
void replaceConfirm(const QByteArray& script);

// A small environment for the tools: PATH to the system, the vault, a home and
// settings folder of its own, the presence prompt pointed at /bin/true.
Environment toolEnvironment(const QString& vaultRoot, const QString& home);

// Runs an installed program (`program` relative to bin/) without a terminal.
SubprocessResult runInstalled(const QString& program, const QStringList& arguments, const Environment& environment,
                              const QByteArray* input = nullptr);

// A program started with its output on a pipe, for tests that signal it while
// it runs.
class Started {
public:
    Started(const QString& executable, const QStringList& arguments, const Environment& environment);
    ~Started();
    // Reads stdout until `needle` has come (false when the program ended first).
    bool waitFor(const QByteArray& needle);
    // SIGSTOP returns once the program has stopped.
    void signal(int number);
    // Waits for the end and reads the rest; the exit status or 128 + signal.
    int wait();
    // Whether it has not ended yet; an ended one is left for wait() to reap.
    bool running() const;
    const QByteArray& output() const { return output_; }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int out_ = -1;
    std::optional<int> ended_;  // a wait status reaped while waiting for a stop
    QByteArray output_;
};

}  // namespace vemra::test
