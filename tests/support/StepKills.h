#pragma once

#include "core/Environment.h"
#include "core/Subprocess.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace vemra::test {

// Kill tests run a program under strace and kill it at the k-th call of one
// of the file system steps that change what is on disk. strace follows no
// thread or child, so the program's own steps must come on its main thread.
inline const QStringList killSteps{"renameat2", "rename", "unlink", "linkat", "fsync"};

// A kill at the k-th call of `step`, by strace's arguments.
struct Kill {
    QString step;
    int k = 0;
    QStringList arguments() const;
    QString label() const { return QStringLiteral("killed at %1 %2").arg(step).arg(k); }
};

// Runs `program` whole under strace (it must succeed) and gives one kill for
// every step call it made.
std::vector<Kill> everyKill(const QString& program, const QStringList& args, const Environment& environment,
                            const QByteArray& input = {});

// Runs `program` under strace with `kill`; without one, as it is.
SubprocessResult runKilled(const std::optional<Kill>& kill, const QString& program, const QStringList& args,
                           const Environment& environment, const QByteArray& input = {});

// `environment` with the vault at `root` (PASSAGE_DIR), as the core driver reads it.
Environment onVault(Environment environment, const QString& root);

// Runs task(0) … task(n - 1) on a few threads.
void parallel(size_t n, const std::function<void(size_t)>& task);

}  // namespace vemra::test
