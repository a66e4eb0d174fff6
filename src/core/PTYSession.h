#pragma once

#include "Bytes.h"
#include "Environment.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace vemra {

// Runs an interactive command (typically an ssh login) on a new
// pseudo-terminal and relays the user's terminal to it byte for byte. The
// owner can step in through two hooks: a hotkey byte typed by the user, and
// sudo password prompts in the command's output.
class PTYSession final {
public:
    using Callback = std::function<void(PTYSession&)>;

    PTYSession(QStringList command, Environment environment);
    PTYSession(const PTYSession&) = delete;
    PTYSession& operator=(const PTYSession&) = delete;

    const QStringList& command() const { return command_; }
    const Environment& environment() const { return environment_; }

    // These may change at any time, also from inside a callback.
    std::uint8_t hotkey = 29;  // Ctrl-]: taken out of the input, calls onHotkey
    Callback onHotkey;
    Callback onPrompt;  // once per sudo prompt in the output

    // Runs the command to its end; returns its exit status, or 128 + N when
    // signal N ended it. Throws VemraError::missingTool when the program is not
    // found, io when the pseudo-terminal cannot be made.
    std::int32_t run();

    // Types bytes into the session; nothing happens outside run().
    void write(QByteArrayView data);
    void write(const Bytes& data) { write(view(data)); }
    // Writes to the user's terminal (stdout), bypassing the session.
    void writeLocal(const QString& text);
    // One byte from stdin (a single key press while run() has the terminal
    // raw), or none.
    std::optional<std::uint8_t> readLocalByte();

    // The pseudo-terminal's controlling side while run() relays, else -1.
    int master() const { return master_; }

private:
    void relay(int pid);
    void watchOutput(const std::uint8_t* data, std::size_t size);

    QStringList command_;
    Environment environment_;
    int master_ = -1;
    Bytes tail_;
    bool promptArmed_ = true;
};

}  // namespace vemra
