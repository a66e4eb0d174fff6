#include "Age.h"

#include "Subprocess.h"
#include "Text.h"
#include "VemraError.h"

#include <QRegularExpression>

#include <csignal>
#include <sys/stat.h>

namespace vemra {

Age::Age(const Environment& environment, Terminal terminal, const QStringList& systemDirectories)
    : environment_(Tool::augmentedEnvironment(environment, systemDirectories)), terminal_(terminal)
{
    const auto found = Tool::find(QStringLiteral("age"), environment_);
    if (!found) throw VemraError::missingTool(QStringLiteral("age"));
    binary_ = *found;
}

namespace {

// age's standard error as a user may read it. The report advertisement and
// the note that a plug-in is slow say nothing about the failure; age quotes
// what it could not parse, which are the file's own bytes and may be anything.
VemraError failure(const QString& message, const QString& what, const QStringList& arguments)
{
    static const QRegularExpression waiting(QStringLiteral("waiting on .*plugin"));
    static const QRegularExpression quoted(QStringLiteral(R"( ?"(?:[^"\\]|\\.)*("|$))"));
    QStringList kept;
    for (QString line : message.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("report unexpected or unhelpful errors")) || line.contains(waiting)) continue;
        // The plug-in's answer when the prompt said no, failed or could not be shown.
        if (line.contains(QLatin1String("presence check declined")))
            return VemraError::refused(QStringLiteral("confirmation declined"));
        if (line.contains(QLatin1String("failed to read header")))
            return VemraError::io(what + QStringLiteral(" is not a readable age file"));
        // A path we named stays: it tells which file failed.
        QString cut;
        qsizetype from = 0;
        for (const QRegularExpressionMatch& m : quoted.globalMatch(line)) {
            const QString inside = m.captured().trimmed().mid(1).chopped(m.captured(1).isEmpty() ? 0 : 1);
            const bool named = arguments.contains(inside) && !inside.startsWith(QLatin1String("/dev/fd/"));
            cut += line.mid(from, m.capturedStart() - from) + (named ? m.captured() : QString());
            from = m.capturedEnd();
        }
        kept << cut + line.mid(from);
    }
    return VemraError::ageFailed(text::trimmedWhitespaceAndNewlines(kept.join(QLatin1Char('\n'))));
}

}  // namespace

// One run of age: the arguments, with the descriptors it names as /dev/fd/N.
struct Age::Call {
    Environment environment;
    QStringList arguments;
    std::vector<int> inherited;
    QString what;  // the age file the messages name
    bool confirms = false;  // the plug-in may ask for a confirmation
    const Bytes* input = nullptr;
    int inputFd = -1;
    int outputFd = -1;
    size_t expectedOutput = 0;

    void add(const QString& argument) { arguments << argument; }
    void add(const File& file)
    {
        if (file.fd < 0) return add(file.path);
        inherited.push_back(file.fd);
        add(QStringLiteral("/dev/fd/") + QString::number(2 + inherited.size()));
    }
};

namespace {

volatile std::sig_atomic_t interrupted = 0;

// While age may ask on our terminal, Ctrl-C goes to the whole foreground
// group: age and the plug-in end, and we outlive it to say the confirmation
// was declined rather than die half way.
class InterruptDeclines {
public:
    explicit InterruptDeclines(bool active) : active_(active)
    {
        if (!active_) return;
        interrupted = 0;
        struct sigaction noted {};
        noted.sa_handler = [](int) { interrupted = 1; };
        sigemptyset(&noted.sa_mask);
        ::sigaction(SIGINT, &noted, &previous_);
    }
    ~InterruptDeclines()
    {
        if (active_) ::sigaction(SIGINT, &previous_, nullptr);
    }
    bool happened() const { return active_ && interrupted; }

private:
    bool active_;
    struct sigaction previous_ {};
};

}  // namespace

Bytes Age::run(const Call& call) const
{
    const InterruptDeclines interrupt(call.confirms && terminal_ == Terminal::keep);
    SubprocessResult result = Subprocess::run(binary_, call.arguments, call.environment, call.input,
                                              {.newSession = terminal_ == Terminal::detach,
                                               .standardInput = call.inputFd,
                                               .standardOutput = call.outputFd,
                                               .inherited = call.inherited,
                                               .expectedOutput = call.expectedOutput});
    if (result.status != 0) {
        if (interrupt.happened()) throw VemraError::refused(QStringLiteral("confirmation declined"));
        const QString message = result.stderrText();
        // age blames a missing plug-in on the current directory; name the tool instead.
        static const QRegularExpression plugin(QStringLiteral("couldn't start plugin: (age-plugin-[a-z0-9-]+)"));
        const QRegularExpressionMatch match = plugin.match(message);
        if (match.hasMatch() && !Tool::find(match.captured(1), environment_)) {
            throw VemraError::missingTool(match.captured(1));
        }
        throw failure(message, call.what, call.arguments);
    }
    return std::move(result.stdout);
}

Age::Call Age::decryption(const File& file, const File& identity, const std::optional<QString>& reason) const
{
    Call call {.environment = environment_, .what = file.what, .confirms = reason.has_value()};
    if (reason) call.environment.insert(reasonVariable, *reason);
    call.arguments = {QStringLiteral("-d"), QStringLiteral("-i")};
    call.add(identity);
    call.add(file);
    return call;
}

Bytes Age::decrypt(const File& file, const File& identity, const std::optional<QString>& reason) const
{
    Call call = decryption(file, identity, reason);
    // The plaintext is a little shorter than the age file.
    struct stat st {};
    if ((file.fd >= 0 ? ::fstat(file.fd, &st) : ::stat(file.path.toUtf8().constData(), &st)) == 0 && S_ISREG(st.st_mode))
        call.expectedOutput = size_t(st.st_size);
    return run(call);
}

void Age::decrypt(const File& file, const File& identity, const std::optional<QString>& reason, int output) const
{
    Call call = decryption(file, identity, reason);
    call.outputFd = output;
    run(call);
}

Bytes Age::encrypt(const Bytes& data, const File& recipientsFile) const
{
    Call call {.environment = environment_, .input = &data};
    call.arguments = {QStringLiteral("-R")};
    call.add(recipientsFile);
    return run(call);
}

void Age::encrypt(int input, int output, const File& recipientsFile) const
{
    Call call {.environment = environment_, .inputFd = input, .outputFd = output};
    call.arguments = {QStringLiteral("-R")};
    call.add(recipientsFile);
    run(call);
}

}  // namespace vemra
