#pragma once

#include "Bytes.h"
#include "Environment.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace vemra::PTYDriver {

// Types prepared answers into a program that reads them from its terminal
// (age asks for passphrases there). Nobody sees this terminal.

struct Response {
    QString prompt;  // text to wait for in the terminal output
    QString answer;  // typed when the prompt shows up, followed by "\n"
};

struct Result {
    // Exit code, or 128 + the signal number; 137 when the deadline killed it.
    std::int32_t status = 0;
    // Everything the program wrote to the terminal (invalid UTF-8 replaced),
    // with every answer cut out, so it can go into an error message.
    QString output;
};

// Runs command[0] (looked up on the environment's PATH) on a new 24x80
// pseudo-terminal that starts with echo off. `input`, when given, reaches the
// program's stdin through a pipe, fed alongside the terminal; otherwise stdin
// is the terminal. Responses are answered strictly in order, each only on
// output that arrived after the previous answer. After `timeout` seconds the
// program is killed. Throws VemraError::missingTool when the program is not
// found, VemraError::io when no pipe or terminal can be made, and
// VemraError::usage for a timeout that is not positive or is too large.
// `inherited` descriptors become the program's 3, 4, … (it names them
// /dev/fd/N); they stay the caller's.
Result run(const QStringList& command, const Environment& environment, const Bytes* input,
           const std::vector<Response>& responses, double timeout, const std::vector<int>& inherited = {});

}  // namespace vemra::PTYDriver
