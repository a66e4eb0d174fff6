#pragma once

#include "Bytes.h"
#include "Environment.h"
#include "Tool.h"

#include <QString>

#include <optional>

namespace vemra {

// Runs the age tool: every encryption and decryption of vault data goes
// through here. Never writes files.
class Age {
public:
    // Whether age may use the caller's controlling terminal. A terminal
    // program keeps it so a plug-in can ask there; the desktop app detaches, so
    // age never waits on a terminal nobody sees.
    enum class Terminal { detach, keep };

    static inline const QString reasonVariable = QStringLiteral("AGE_PLUGIN_SE_REASON");

    // Throws VemraError::missingTool("age") when age is not on the extended search path.
    explicit Age(const Environment& environment, Terminal terminal = Terminal::detach,
                 const QStringList& systemDirectories = Tool::systemDirectories());

    const QString& binary() const { return binary_; }
    const Environment& environment() const { return environment_; }
    Terminal terminal() const { return terminal_; }

    // A reason, even an empty one, goes to the plug-in in AGE_PLUGIN_SE_REASON.
    Bytes decrypt(const QString& file, const QString& identity, const std::optional<QString>& reason) const;
    // Binary (not armoured) age file for every recipient in the file.
    Bytes encrypt(const Bytes& data, const QString& recipientsFile) const;
    // The same without holding the data in memory: age reads the descriptor
    // `input` and writes to `output` (both the caller's to close).
    void encrypt(int input, int output, const QString& recipientsFile) const;
    void decrypt(const QString& file, const QString& identity, const std::optional<QString>& reason, int output) const;

private:
    Bytes run(const QStringList& arguments, const Environment& environment, const Bytes* input, int inputFd = -1,
              int outputFd = -1) const;

    QString binary_;
    Environment environment_;
    Terminal terminal_;
};

}  // namespace vemra
