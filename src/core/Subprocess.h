#pragma once

#include "Bytes.h"
#include "Environment.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include <sys/types.h>

namespace vemra {

struct SubprocessResult {
    // Exit code, or 128 + signal number for a child a signal ended.
    std::int32_t status = 0;
    Bytes stdout;
    Bytes stderr;

    QString stdoutText() const;
    // Trimmed of whitespace and line breaks: the form used in error messages.
    QString stderrText() const;
};

namespace Subprocess {

struct Options {
    // Start the child in a new session, without a controlling terminal, so
    // nothing it runs can wait on a terminal the user cannot see.
    bool newSession = false;
    // Descriptors the child gets as its standard input and output in place of
    // the null device or the pipes, so a large file can stream through it; the
    // caller keeps and closes its own copies. Output sent there is not in the
    // result. `standardInput` excludes `input`.
    int standardInput = -1;
    int standardOutput = -1;
    // Descriptors the child gets as 3, 4, … in order (it names them /dev/fd/N);
    // they stay the caller's.
    std::vector<int> inherited;
    // Room made at once for this much standard output, so a large output
    // is not copied (and its copies wiped) each time it outgrows its buffer.
    size_t expectedOutput = 0;
};

// Runs `executable` to completion with exactly `environment` and returns what it
// wrote. stdin is the null device when `input` is null, else a pipe fed with
// it. Both outputs and the input are serviced by one poll loop, so no volume of
// data in either direction can deadlock. Throws VemraError::io when the child
// cannot be started; a non-zero status is the caller's to judge.
SubprocessResult run(const QString& executable, const QStringList& arguments, const Environment& environment,
                     const Bytes* input = nullptr, const Options& options = {});

// Starts a child that outlives the caller: a new session, standard streams on
// the null device, and `inherited` placed at descriptors 3, 4, … in order.
// Returns its pid at once; reaping it is the caller's business. Throws as run.
pid_t startDetached(const QString& executable, const QStringList& arguments, const Environment& environment,
                    const std::vector<int>& inherited = {});

}  // namespace Subprocess

}  // namespace vemra
