#include "CommandPlaces.h"

#include "PlaceParts.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// A command that reads its password on its standard input, and the ways a
// shell feeds that input: a pipe from what a command before it writes, a
// here-string, a here-document.
namespace vemra::passwordPlaces {

using namespace parts;

namespace {

// What input from `begin` to `end` of `line` gives a command that reads its
// password as `password`: the line without the blanks around it, or what
// follows its first ":".
void addInputPart(std::string_view line, size_t begin, size_t end, InputPassword password, std::vector<Range>& ranges)
{
    while (begin < end && isBlank(line[begin])) ++begin;
    while (end > begin && (isBlank(line[end - 1]) || line[end - 1] == '\r')) --end;
    if (password == InputPassword::afterColon) {
        const size_t colon = line.substr(0, end).find(':', begin);
        if (colon != std::string_view::npos && colon + 1 < end) begin = colon + 1;
    }
    if (end > begin) ranges.emplace_back(begin, end);
}

// A word or an operator of a shell's line.
struct Token {
    size_t begin, end;
    bool op;
};

bool isOperatorChar(char c) { return c && std::strchr(";&|()<>", c); }

// Where a quote opened at `at` closes, past it; the line's end when it does not.
size_t pastQuote(std::string_view line, size_t at)
{
    const char quote = line[at];
    for (size_t k = at + 1; k < line.size(); ++k) {
        if (quote != '\'' && line[k] == '\\') ++k;
        else if (line[k] == quote) return k + 1;
    }
    return line.size();
}

// A line's words and operators as a shell parts them: a word runs to an
// unquoted blank or operator ("echo x|sudo -S", a zsh history's ": 1:0;cmd"),
// a "$(…)" or "`…`" in it whole; a "#" that begins a word begins a comment.
std::vector<Token> shellTokens(std::string_view line)
{
    static constexpr std::string_view operators[] = {"<<<", "<<-", "&&", "||", ";;", "|&", "<<", ">>", "<&", ">&", "&>", "<>", ">|"};
    std::vector<Token> tokens;
    for (size_t i = 0; i < line.size();) {
        if (isBlank(line[i])) {
            ++i;
            continue;
        }
        if (isOperatorChar(line[i])) {
            size_t n = 1;
            for (const std::string_view op : operators)
                if (line.substr(i, op.size()) == op) {
                    n = op.size();
                    break;
                }
            tokens.push_back({i, i + n, true});
            i += n;
            continue;
        }
        if (line[i] == '#') break;
        const size_t begin = i;
        int depth = 0;  // of "$(…)"
        while (i < line.size()) {
            const char c = line[i];
            if (c == '\\') i += 2;
            else if (c == '`') i = std::min(line.find('`', i + 1), line.size() - 1) + 1;
            else if (c == '\'' || c == '"') i = pastQuote(line, i);
            else if (c == '$' && i + 1 < line.size() && line[i + 1] == '(') ++depth, i += 2;
            else if (depth > 0) depth += c == '(' ? 1 : c == ')' ? -1 : 0, ++i;
            else if (isBlank(c) || isOperatorChar(c)) break;
            else ++i;
        }
        tokens.push_back({begin, std::min(i, line.size()), false});
    }
    return tokens;
}

// Commands that read their password on their standard input, and how.
struct InputReader {
    std::string_view tool, option;  // the option that makes it read so; none: always
    InputPassword password;
};

constexpr InputReader inputReaders[] = {
    {"sudo", "-S", InputPassword::whole},      {"sudo", "--stdin", InputPassword::whole},    {"passwd", "--stdin", InputPassword::whole},
    {"smbpasswd", "-s", InputPassword::whole}, {"htpasswd", "-i", InputPassword::whole},     {"chpasswd", {}, InputPassword::afterColon},
    {"chgpasswd", {}, InputPassword::afterColon},
};

// Whether `word` is the option `option`: a long one as it is, a letter's
// among others after one "-" ("-kS" for "-S").
bool isOption(std::string_view word, std::string_view option)
{
    if (word == option) return true;
    if (option.size() != 2 || word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
    return std::all_of(word.begin() + 1, word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) &&
           word.find(option[1]) != std::string_view::npos;
}

// A command of a line: its words, and its redirections as their operator
// and its word (none: the line's end); a group's ("(…)", "{ …; }") are its commands'.
struct Command {
    std::vector<size_t> words;
    std::vector<std::pair<size_t, size_t>> redirections;
    std::vector<size_t> hereDocuments;  // of the line's, by their order
    size_t last = 0;                    // its last token
};

constexpr size_t none = size_t(-1);

// The commands of a pipe's stage, and the "|" before it (none for the first).
struct Stage {
    std::vector<Command> commands;
    size_t pipe = none;
};

// One line's commands, their pipes and what they feed to those that read a password.
class CommandInput {
public:
    explicit CommandInput(std::string_view line) : line_(line), tokens_(shellTokens(line))
    {
        size_t at = 0;
        list(at, {});
    }

    std::vector<Range> fed;
    std::vector<HereDocument> hereDocuments;

private:
    std::string_view text(size_t token) const { return line_.substr(tokens_[token].begin, tokens_[token].end - tokens_[token].begin); }

    // The commands up to `closer` (")" or "}"; none: the line's end), each
    // pipeline among them read; all of them, for a group's output.
    std::vector<Command> list(size_t& at, std::string_view closer)
    {
        std::vector<Command> all;
        std::vector<Stage> pipeline(1);
        Command command;
        const auto endCommand = [&] {
            if (command.words.empty() && command.redirections.empty()) return;
            if (!closer.empty()) all.push_back(command);
            pipeline.back().commands.push_back(std::move(command));
            command = {};
        };
        const auto endPipeline = [&] {
            endCommand();
            read(pipeline);
            pipeline.assign(1, Stage{});
        };
        const auto addGroup = [&](std::string_view groupCloser) {
            // Groups deeper than people write are read as the commands around them.
            if (depth_ == 16) return;
            ++depth_;
            const std::vector<Command> group = list(at, groupCloser);
            --depth_;
            if (!closer.empty()) all.insert(all.end(), group.begin(), group.end());
            pipeline.back().commands.insert(pipeline.back().commands.end(), group.begin(), group.end());
        };
        while (at < tokens_.size()) {
            const std::string_view t = text(at);
            if (!tokens_[at].op) {
                if (command.words.empty() && (t == "{" || t == closer)) {
                    ++at;
                    if (t == closer) break;
                    addGroup("}");
                    continue;
                }
                command.last = at;
                command.words.push_back(at++);
                continue;
            }
            ++at;
            if (t == "|" || t == "|&") {
                endCommand();
                pipeline.push_back(Stage{{}, at - 1});
            } else if (t == "(") {
                endCommand();
                addGroup(")");
            } else if (t == ")" || t == ";" || t == "&" || t == "&&" || t == "||" || t == ";;") {
                endPipeline();
                if (t == ")" && closer == ")") return all;
            } else {
                // A redirection, and its word.
                const size_t word = at < tokens_.size() && !tokens_[at].op ? at++ : none;
                command.redirections.emplace_back(at - 1 - (word != none), word);
                command.last = at - 1;
                if ((t == "<<" || t == "<<-") && word != none) {
                    command.hereDocuments.push_back(hereDocuments.size());
                    hereDocuments.push_back({delimiter(text(word)), InputPassword::none});
                }
            }
        }
        endPipeline();
        return all;
    }

    // A here-document's word as the shell reads it: without its quotes and backslashes.
    static std::string delimiter(std::string_view word)
    {
        std::string out;
        for (size_t k = 0; k < word.size(); ++k)
            if (word[k] == '\\' && k + 1 < word.size()) out += word[++k];
            else if (word[k] != '\'' && word[k] != '"') out += word[k];
        return out;
    }

    void read(const std::vector<Stage>& pipeline)
    {
        for (size_t stage = 0; stage < pipeline.size(); ++stage)
            for (const Command& c : pipeline[stage].commands) {
                const InputPassword password = readsPassword(c);
                if (password == InputPassword::none) continue;
                addInput(c, password);
                if (stage == 0) continue;
                for (const Command& writer : pipeline[stage - 1].commands) addOutput(writer, password, pipeline[stage].pipe);
                addTyped(pipeline[stage].pipe, password);
            }
    }

    // How a command reads a password on its standard input, if it does:
    // by the table, or by an option named by a credential word that names
    // the input ("--password-stdin", "--passphrase-fd 0", openssl's "-passin stdin").
    InputPassword readsPassword(const Command& c) const
    {
        std::string tool;
        for (size_t k = 0; k < c.words.size(); ++k) {
            const std::string_view w = text(c.words[k]);
            const std::string name = commandName(w);
            for (const InputReader& reader : inputReaders) {
                if (reader.tool != name) continue;
                if (reader.option.empty()) return reader.password;
                for (size_t j = k + 1; j < c.words.size(); ++j)
                    if (isOption(text(c.words[j]), reader.option)) return reader.password;
            }
            if (isTool(name)) tool = name;
            if (w.size() < 2 || w[0] != '-') continue;
            const size_t sign = w.find('=');
            const std::string_view option = w.substr(0, sign);
            const std::string_view value = sign != std::string_view::npos ? w.substr(sign + 1)
                                           : k + 1 < c.words.size()          ? text(c.words[k + 1])
                                                                             : std::string_view();
            if ((endsWith(option, "stdin") || namesStandardInput(value)) &&
                (namesCredentialFrom(option, 0) || (!endsWith(option, "stdin") && toolValue(tool, option) == ToolValue::next)))
                return InputPassword::whole;
        }
        return InputPassword::none;
    }

    // What a command's own here-strings and here-documents give its standard input.
    void addInput(const Command& c, InputPassword password)
    {
        for (const auto& [op, word] : c.redirections)
            if (word != none && text(op) == "<<<") addWord(word, password);
        for (const size_t h : c.hereDocuments) hereDocuments[h].password = password;
    }

    // What a command writes that the next in its pipe, after `pipe`, reads:
    // what "echo" and "printf" print, and what it is fed itself (as "cat"
    // passes it on).
    void addOutput(const Command& c, InputPassword password, size_t pipe)
    {
        addInput(c, password);
        size_t k = 0;
        while (k < c.words.size() && text(c.words[k]).find('=') != std::string_view::npos) ++k;
        if (k >= c.words.size()) return;
        const std::string name = commandName(text(c.words[k]));
        if (name != "echo" && name != "printf") return;
        // Its options: "echo -n -e", "printf --"; "printf -v name" writes a variable.
        bool escapes = name == "printf";
        for (++k; k < c.words.size(); ++k) {
            const std::string_view w = text(c.words[k]);
            if (name == "printf" && w == "-v") return;
            if (w == "--") {
                ++k;
                break;
            }
            if (w.size() < 2 || w[0] != '-' || w.find_first_not_of("neE", 1) != std::string_view::npos) break;
            escapes |= w.find('e') != std::string_view::npos;
        }
        if (k >= c.words.size()) return;
        if (name == "printf") {
            // Its format prints itself only without arguments.
            if (k + 1 < c.words.size()) ++k;
            for (; k < c.words.size(); ++k) addWord(c.words[k], password, true);
            return;
        }
        // What "echo" prints is its words as one line; up to the pipe, where
        // a mark in them ("echo x<y | sudo -S") is what was typed.
        const size_t first = c.words[k];
        if (first == c.last) addWord(first, password, escapes);
        else addText(tokens_[first].begin, c.last + 1 == pipe ? tokens_[pipe].begin : tokens_[c.last].end, password, escapes);
    }

    // What a person typed after "echo" before a pipe, where a shell would
    // part it at its marks ("echo ab;cd(ef)& | sudo -S"): the words blanks
    // part, but a group's closing bracket after them.
    void addTyped(size_t pipe, InputPassword password)
    {
        size_t end = tokens_[pipe].begin;
        while (end > 0 && isBlank(line_[end - 1])) --end;
        while (end > 0 && (line_[end - 1] == ')' || line_[end - 1] == '}')) --end;
        // A few words back at most, as a password has.
        for (size_t at = end, words = 0; words < 32; ++words) {
            while (at > 0 && isBlank(line_[at - 1])) --at;
            const size_t wordEnd = at;
            while (at > 0 && !isBlank(line_[at - 1])) --at;
            if (at == wordEnd) return;
            const std::string_view word = line_.substr(at, wordEnd - at);
            if (commandName(word) == "echo") {
                // Its words quoted as one.
                size_t begin = skipBlanks(line_, wordEnd);
                if (end > begin + 1 && (line_[begin] == '\'' || line_[begin] == '"') && line_[end - 1] == line_[begin]) ++begin, --end;
                addText(begin, end, password, false);
                return;
            }
            // Another command's, after what ends or redirects one.
            if (std::strchr(";&|<>", word.front()) || (wordEnd < end && std::strchr(";&|", word.back()))) return;
        }
    }

    // A word's value as input.
    void addWord(size_t token, InputPassword password, bool escapes = false)
    {
        const auto [begin, end] = valueOf(line_, tokens_[token].begin, tokens_[token].end);
        addText(begin, end, password, escapes);
    }

    // Text as input; with `escapes`, "\n" in it parts its lines.
    void addText(size_t begin, size_t end, InputPassword password, bool escapes)
    {
        for (size_t from = begin; from < end;) {
            size_t to = escapes ? line_.substr(0, end).find("\\n", from) : std::string_view::npos;
            if (to == std::string_view::npos) to = end;
            addInputPart(line_, from, to, password, fed);
            from = to + 2;
        }
    }

    std::string_view line_;
    std::vector<Token> tokens_;
    int depth_ = 0;  // of the groups being read
};

}  // namespace

void addInputLine(std::string_view line, InputPassword password, std::vector<Range>& ranges)
{
    addInputPart(line, 0, line.size(), password, ranges);
}

void addInputValues(std::string_view line, std::vector<Range>& ranges)
{
    if (line.find('|') == std::string_view::npos && line.find("<<<") == std::string_view::npos) return;
    CommandInput input(line);
    ranges.insert(ranges.end(), input.fed.begin(), input.fed.end());
}

std::vector<HereDocument> hereDocumentsOf(std::string_view line)
{
    if (line.find("<<") == std::string_view::npos) return {};
    return CommandInput(line).hereDocuments;
}

}  // namespace vemra::passwordPlaces
