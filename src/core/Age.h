#pragma once

#include "Bytes.h"
#include "Environment.h"
#include "MemoryFile.h"
#include "Tool.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vemra {

// Runs the age tool: every encryption and decryption of vault data goes
// through here. Never writes files.
class Age {
public:
    // Whether age may use the caller's controlling terminal. A terminal
    // program keeps it so a plug-in can ask there; the desktop app detaches, so
    // age never waits on a terminal nobody sees.
    enum class Terminal { detach, keep };

    // A file age is handed: a path, or a descriptor of ours (a sealed memory
    // file) that the child gets as /dev/fd/N. `what` names it in messages.
    struct File {
        File(const QString& path) : path(path), what(path) {}
        File(const char* path) : File(QString::fromUtf8(path)) {}
        File(QString path, QString what) : path(std::move(path)), what(std::move(what)) {}
        File(int fd, QString what) : fd(fd), what(std::move(what)) {}
        File(const MemoryFile& memory, QString what) : File(memory.fd(), std::move(what)) {}
        QString path;
        int fd = -1;
        QString what;
    };

    static inline const QString reasonVariable = QStringLiteral("AGE_PLUGIN_SE_REASON");

    // Throws VemraError::missingTool("age") when age is not on the extended search path.
    explicit Age(const Environment& environment, Terminal terminal = Terminal::detach,
                 const QStringList& systemDirectories = Tool::systemDirectories());

    const QString& binary() const { return binary_; }
    const Environment& environment() const { return environment_; }
    Terminal terminal() const { return terminal_; }

    // A reason, even an empty one, goes to the plug-in in AGE_PLUGIN_SE_REASON.
    Bytes decrypt(const File& file, const File& identity, const std::optional<QString>& reason) const;
    // Binary (not armoured) age file for every recipient in the file.
    Bytes encrypt(const Bytes& data, const File& recipientsFile) const;
    // The same without holding the data in memory: age reads the descriptor
    // `input` and writes to `output` (both the caller's to close).
    void encrypt(int input, int output, const File& recipientsFile) const;
    void decrypt(const File& file, const File& identity, const std::optional<QString>& reason, int output) const;

    // Failures are VemraError: refused("confirmation declined") when the
    // prompt said no (on the terminal road Ctrl-C too), io("<what> is not a
    // readable age file") when the file is no age file, else ageFailed with
    // age's message cut of the file's bytes.

private:
    struct Call;
    Call decryption(const File& file, const File& identity, const std::optional<QString>& reason) const;
    Bytes run(const Call& call) const;

    QString binary_;
    Environment environment_;
    Terminal terminal_;
};

}  // namespace vemra
