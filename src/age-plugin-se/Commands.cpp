/*
 * Implements the plugin's command line. pluginMain either hands stdin and stdout to one of age's
 * state machines, recipient-v1 or identity-v1, or runs the keygen or recipients command. Both
 * commands read their arguments through parseOptions, which accepts a different set of options for
 * each, and then work with identities from PluginKeys. Every exception, whether a usage mistake or
 * not, ends in failure, which prints one error line and gives exit status 1. Identity text held in
 * memory is wiped with OPENSSL_cleanse once it has been written or parsed.
 */
#include "Commands.h"

#include "PluginKeys.h"
#include "PluginProtocol.h"
#include "Presence.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra::plugin {

namespace {

constexpr const char* reasonVariable = "AGE_PLUGIN_SE_REASON";
// Read each time a prompt is shown, not once at start, because the lambda in pluginMain calls
// getenv on every run.
constexpr const char* promptVariable = "AGE_PLUGIN_SE_PROMPT";
constexpr const char* defaultReason = "Allow the use of your confirmed age key";

// A separate type so that usage mistakes read as such; pluginMain still catches it as
// std::exception and returns 1, like any other error.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int failure(const std::string& message)
{
    // std::endl flushes, so the message is out before the process exits.
    std::cerr << "age-plugin-se: error: " << message << std::endl;
    return 1;
}

// "--name value" and "--name=value" options; anything else is a usage error.
struct Options {
    std::string accessControl = "any-biometry";
    std::string recipientType = "se";
    std::string output, input;
};

// keygen selects which options are legal: --access-control and -o/--output for keygen, -i/--input
// for recipients, and --recipient-type for both.
Options parseOptions(const std::vector<std::string>& args, bool keygen)
{
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        const std::size_t eq = name.find('=');
        // Only options that start with "--" may carry "=value". "--output=key.txt" splits into
        // "--output" and "key.txt", while "-o=key.txt" stays whole, takes the next argument as its
        // value and then fails as an unknown option.
        const bool inlineValue = name.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else {
            // Every option takes a value, so a name with nothing after it is an error, not a flag.
            if (i + 1 >= args.size()) throw UsageError("missing value for " + name);
            value = args[++i];
        }
        if (name == "--recipient-type") o.recipientType = value;
        else if (keygen && name == "--access-control") o.accessControl = value;
        else if (keygen && (name == "-o" || name == "--output")) o.output = value;
        else if (!keygen && (name == "-i" || name == "--input")) o.input = value;
        else throw UsageError("unknown option " + name);
    }
    return o;
}

RecipientType recipientType(const std::string& name)
{
    auto type = recipientTypeNamed(name);
    if (!type) throw UsageError("unknown recipient type " + name + " (se or tag)");
    return *type;
}

// Creates `path` (never replacing a file) with the key and mode 0600; a file
// left half written is removed.
void writeNewFile(const std::string& path, const std::string& contents)
{
    // O_EXCL makes open fail when path already exists, so an existing key file is never
    // overwritten. The umask can still narrow the requested 0600, which is why fchmod follows.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    int error = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        // A write interrupted by a signal is retried. A write of zero bytes counts as EIO, so the
        // loop cannot spin forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += std::size_t(n);
    }
    // fchmod sets exactly 0600 whatever the umask removed, and fsync makes the bytes durable
    // before success is reported.
    if (!error && (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0)) error = errno;
    // A close failure counts only if nothing failed earlier, so the first errno is the one
    // reported.
    if (::close(fd) != 0 && !error) error = errno;
    // On any failure the file just created is removed, so no partial key is left behind.
    if (error) {
        ::unlink(path.c_str());
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
    }
}

int keygen(const std::vector<std::string>& args)
{
    const Options o = parseOptions(args, true);
    const auto access = accessControlNamed(o.accessControl);
    if (!access) throw UsageError("unknown access control " + o.accessControl + " (any-biometry or none)");
    const RecipientType type = recipientType(o.recipientType);
    const Identity identity = Identity::generate(*access);
    std::string file = identityFile(identity, type, std::time(nullptr));
    if (o.output.empty()) {
        // Without -o the identity goes to stdout and the public key to stderr, so stdout carries
        // only the identity file.
        std::cout << file << std::flush;
    } else {
        writeNewFile(o.output, file);
    }
    // The identity text is wiped after it has been written, whichever branch wrote it.
    OPENSSL_cleanse(file.data(), file.size());
    std::cerr << "Public key: " << encodeRecipient(identity.publicKey(), type) << std::endl;
    return 0;
}

int recipients(const std::vector<std::string>& args)
{
    const Options o = parseOptions(args, false);
    const RecipientType type = recipientType(o.recipientType);
    if (o.input.empty()) throw UsageError("recipients needs -i FILE");
    std::ifstream in(o.input, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + o.input + ": " + std::strerror(errno));
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Identity> identities;
    // The contents are wiped whether parsing succeeds or throws; the catch wipes and then rethrows
    // the same exception.
    try {
        identities = parseIdentityFile(contents);
    } catch (...) {
        OPENSSL_cleanse(contents.data(), contents.size());
        throw;
    }
    OPENSSL_cleanse(contents.data(), contents.size());
    // A readable file that holds no identity is an error, not empty output.
    if (identities.empty()) throw std::runtime_error("no identity in " + o.input);
    for (const Identity& id : identities) std::cout << encodeRecipient(id.publicKey(), type) << '\n';
    std::cout << std::flush;
    return 0;
}

}  // namespace

int pluginMain(int argc, char** argv)
{
    // Skips argv[0], the program name, when there is one; with argc 0 the list is empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        if (args.empty()) throw UsageError("usage: age-plugin-se keygen|recipients [options]");
        const std::string& first = args.front();
        // age passes the state-machine flag as the first argument; these branches ignore any
        // arguments after it.
        if (first == "--age-plugin=recipient-v1") return runRecipientV1(std::cin, std::cout);
        if (first == "--age-plugin=identity-v1") {
            const char* r = std::getenv(reasonVariable);
            // An unset and an empty AGE_PLUGIN_SE_REASON both give defaultReason.
            const std::string reason = r && *r ? r : defaultReason;
            const PromptProgram prompt = [](const std::string& text) {
                return runPromptProgram(std::getenv(promptVariable), text);
            };
            return runIdentityV1(std::cin, std::cout, prompt, reason);
        }
        // Any other "--age-plugin=" value is refused, not tried as a command name.
        if (first.rfind("--age-plugin=", 0) == 0) throw UsageError("unsupported state machine " + first);
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (first == "keygen") return keygen(rest);
        if (first == "recipients") return recipients(rest);
        throw UsageError("unknown command " + first);
    } catch (const std::exception& e) {
        return failure(e.what());
    }
}

}  // namespace vemra::plugin
