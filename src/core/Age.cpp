#include "Age.h"

#include "Subprocess.h"
#include "VemraError.h"

#include <QRegularExpression>

namespace vemra {

Age::Age(const Environment& environment, Terminal terminal, const QStringList& systemDirectories)
    : environment_(Tool::augmentedEnvironment(environment, systemDirectories)), terminal_(terminal)
{
    const auto found = Tool::find(QStringLiteral("age"), environment_);
    if (!found) throw VemraError::missingTool(QStringLiteral("age"));
    binary_ = *found;
}

Bytes Age::run(const QStringList& arguments, const Environment& environment, const Bytes* input, int inputFd,
              int outputFd) const
{
    SubprocessResult result = Subprocess::run(
        binary_, arguments, environment, input,
        {.newSession = terminal_ == Terminal::detach, .standardInput = inputFd, .standardOutput = outputFd});
    if (result.status != 0) {
        const QString message = result.stderrText();
        // age blames a missing plug-in on the current directory; name the tool instead.
        static const QRegularExpression plugin(QStringLiteral("couldn't start plugin: (age-plugin-[a-z0-9-]+)"));
        const QRegularExpressionMatch match = plugin.match(message);
        if (match.hasMatch() && !Tool::find(match.captured(1), environment_)) {
            throw VemraError::missingTool(match.captured(1));
        }
        throw VemraError::ageFailed(message);
    }
    return std::move(result.stdout);
}

Bytes Age::decrypt(const QString& file, const QString& identity, const std::optional<QString>& reason) const
{
    Environment env = environment_;
    if (reason) env.insert(reasonVariable, *reason);
    return run({QStringLiteral("-d"), QStringLiteral("-i"), identity, file}, env, nullptr);
}

Bytes Age::encrypt(const Bytes& data, const QString& recipientsFile) const
{
    return run({QStringLiteral("-R"), recipientsFile}, environment_, &data);
}

void Age::encrypt(int input, int output, const QString& recipientsFile) const
{
    run({QStringLiteral("-R"), recipientsFile}, environment_, nullptr, input, output);
}

void Age::decrypt(const QString& file, const QString& identity, const std::optional<QString>& reason, int output) const
{
    Environment env = environment_;
    if (reason) env.insert(reasonVariable, *reason);
    run({QStringLiteral("-d"), QStringLiteral("-i"), identity, file}, env, nullptr, -1, output);
}

}  // namespace vemra
