#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// Where a found value ends on its line (ValueEnds.cpp), and which texts are
// no value at all (ValueShapes.cpp).
// Lines are valid UTF-8; views returned point into the line given.
namespace vemra::valueShapes {

// Spaces, tabs and the other space separators removed from both ends.
std::string_view trimmed(std::string_view s);

// Whether the line is a list of settings joined by ";" ("Host=db;Password=x"),
// where every value ends at its ";".
bool isPairList(std::string_view line);

// `value`, a view into `line`, up to its first ";" when the line is a pair list.
std::string_view toPairEnd(std::string_view line, std::string_view value);

// From where `value` starts to the end of its line, which a passphrase (or a
// pair list's value) runs to: up to a remark (" (", " - ", " | ", ", ", " #")
// and, in a pair list, its ";"; trimmed.
std::string_view toLineEnd(std::string_view line, std::string_view value);

// A setting's value from `value` (a view into `line`) to the line's end: a
// comment after white space (";" or "#") is no part of it; trimmed.
std::string_view toComment(std::string_view line, std::string_view value);

// A YAML plain scalar from `value` (a view into `line`) to the line's end:
// a "#" after a blank opens a comment, and a ":" before a blank a key that
// the scalar cannot hold, which it ends before; in a flow mapping (`flow`)
// a "," or "}" ends it too. Trimmed.
std::string_view toScalarEnd(std::string_view line, std::string_view value, bool flow = false);

// Whether `value`, a view into `line` after a name and "=", is a pair's of a
// query string or form body ("?user=app&password=x&ssl=1", "curl -d
// 'password=x&token=y'", "POST /login password=x&token=y"): its name follows
// a "?" or "&", or starts a request body. Its value ends at the "&" and is
// percent-encoded; elsewhere an "&" is part of a value ("Salt&Pepper=22").
// With `anywhere`, so is the first pair of a form body wherever it stands
// ("client_secret=x&grant_type=y", followed in its word by another pair).
bool isQueryPair(std::string_view line, std::string_view value, bool anywhere = true);
// A character of a query pair's name ("user", "t", "filter[key]").
bool isPairNameChar(char c);

// A value of one word, `value` a view into `line`, without what ends a remark,
// a sentence or a statement around it: a "," with white space after it
// ("hunter22, since May"), a ";" at its end ("DB_PASS=x; ./run"), a ")" closing a "(" that opened before it ("(password: hunter22)"),
// or a "]" closing a "[" that did, and what follows it ("[key: string]: any").
// In YAML, where no statement ends, `statements` is false and a ";" stays.
std::string_view toWordEnd(std::string_view line, std::string_view value, bool statements = true);

// A word of a shell script or history from byte `at` of `line`: its
// unquoted, single-quoted and double-quoted parts one after another, up to
// white space or a ";", "&", "|", "(", ")", "<" or ">" that no quote or
// backslash takes in; a quote that does not close on the line ends it.
// `undone`: the escapes in its double quotes were undone already (a line as
// the rules read it), so a backslash there is text.
struct ShellWord {
    std::string_view raw;     // as written, quotes and all
    std::string_view inside;  // without a quote that opens it and one that closes it
    QString text;             // what it stands for
    // A "$" or "`" outside single quotes that no backslash escapes, or a "("
    // that opens it: built as the script runs.
    bool expands = false;
};
ShellWord shellWord(std::string_view line, size_t at, bool undone = true);

// A connection string's value in braces at `value` (a view into `line`, just
// after "=", or after white space in a list of settings): "{…}" up to the "}"
// that closes it, "}}" standing for "}" inside, with a ";", a quote or the
// line's end after it (white space aside). `inside` is what
// the braces hold as written; nothing when `value` is no such value.
struct BracedValue {
    std::string_view inside;
    QString text;
    size_t end = 0;  // in `line`, after the closing brace
};
std::optional<BracedValue> bracedValue(std::string_view line, std::string_view value);

// The fields of a password-file line "host:port:database:user:password"
// (":" and "\" escaped with "\"). A "*" host, database or user matches any,
// so it names nothing: it comes back empty. `passwordAt` is where the
// password's field begins in the line as written.
struct PasswordFileLine {
    QString host, database, user, password;
    qsizetype passwordAt = 0;
};
std::optional<PasswordFileLine> passwordFileLine(QStringView line);

// A web address without a password: "scheme://…" without a user and
// password before an "@", or a host name with a path ("example.org/a") or
// "www." before it.
bool isPlainURL(QStringView value);

// A host name alone ("db.example.org"), without scheme, "www." or path; a
// password with a dot ("summer.fun") has the same shape.
bool isHostName(QStringView value);

// A package with a version constraint ("Django==4.2.7", "requests>=2.31").
bool isPackagePin(QStringView value);

// A text that reads as something other than a secret: a web address, a path
// or version, a package pin, a line or word of code, a label, a fingerprint,
// a crypt hash, a pattern, names joined by ":" ("CA:FALSE") or a section's
// header ("[GLOBAL]").
bool readsAsNoSecret(QStringView value);

// Whether a text holds no letter or digit, or is one character repeated: a
// rule line or a mask ("****", "000000").
bool holdsNoLetterOrDigit(QStringView value);

// A file's path as a configuration names one: from the root, the home or
// here ("/var/www/html", "~/.ssh/id_rsa"), maybe after a lookup table's type
// ("hash:/etc/postfix/sasl_passwd"), under a variable ("$dir/ca.key",
// "CONFDIR/exim.key"), or the name of a key or certificate file
// ("server.key"). Half its names at the least are as plain as file names
// are: a generated password may begin with "/" ("/Hx7Rt2kQ9mZ4").
bool readsAsFilePath(QStringView value);

// The word for a password, in English and the other languages examples are
// written in ("passwd", "Passwort", "heslo", "contraseña"), case aside: where a
// password stands, a placeholder for one.
bool namesPassword(QStringView word);

// A value an example names for what it is: lower-case words (spaces, "_"
// and "-" between them, the first may be in camel case, a few digits at the
// end) around "pass", "secret", "test" or another language's word for a
// password ("testing123", "radiusClientSecret", "a_big_secret", "mypass",
// "heslo"), or upper-case words joined by "_" around "PASS", "SECRET" or
// "PWD" ("XXX_DIRPASSWORD_XXX", a number may end a word).
bool namesItself(QStringView value);

// A setting's named value in configuration, no secret: names joined by ":"
// ("pass:softfail:neutral"), lower-case words joined by "_" or, three or
// more, by "-" ("bearer_token", "mschapv2-and-ntlmv2-only"), or a
// server's expansion inside it ("host-%{Client-Address}").
bool readsAsSettingValue(QStringView value);

// Bytes in hexadecimal joined by ":" ("59:33:B9:…", "keyid:73:B1:…"): a
// key's or certificate's fingerprint or serial number.
bool isFingerprint(QStringView value);

// A credential word of a name or a text, in any case: the word for a
// password in any language namesPassword knows, or "pwd", "passphrase",
// "secret", "token", "key" and their joined kin ("privatekey", "apikey"),
// in the singular or plural.
bool isCredentialWord(QStringView word);

// A value that names its own setting, as a template's macro, a reference or
// an example does: a name of letters (joined by "_", "-", "." or as humps)
// whose words are all the label's ("'**NSPAM'" for "DB_NSPAM_MAGIC_TOKEN"),
// or holds a credential word where the label does ("DKIM_PRIVATE_KEY",
// "client_token_string", "MySecretPassword" for "api_password").
bool namesSetting(QStringView value, QStringView label);

// Whether `text`, a value as written and the rest of its line, is prose or a
// statement that speaks of a credential rather than one: its first word is
// letters alone, and a sentence or clause ends right after it ("Optional.
// A page token…", "REQUIRED.  The refresh…"), or three words or more
// follow, one naming a credential outside brackets ("Your password has
// expired", "SELECT userid, password FROM users").
bool startsProse(QStringView text);

// A message's template: words and a conversion standing apart, which a
// program fills in ("Unknown token: %s", "SET PASSWORD FOR '%s'@'%s'",
// "{0} has expired").
bool isFormatTemplate(QStringView value);

// A list of words or numbers joined by "," ("str, None, false",
// "23456789,ABCDEFGH,abcdefgh"): a blank after a comma, or three items.
bool readsAsListOfWords(QStringView value);

// A literal of the notations for none or a truth value ("null", "None",
// "undef", "true", "False", "enable").
bool isKeywordConstant(QStringView value);

// A line of code or markup rather than a value: a call ("f(x)", "a.b(c)"),
// a statement ending in ";" or ")", an assignment ("x=1", "a.b+=c"), a tag,
// a code span or role ("`x`", ":var:`x`"), a comment, a string literal or a
// name joined by "_".
bool readsAsCode(QStringView value);

// A label that is code ("if key in keys", "def login(self)", the end of a
// call "a, token)"), whatever credential word it holds.
bool labelReadsAsCode(QStringView label);

// A word of code where a literal would stand: a call, the end of a statement
// or of a list item (";", ")", ","), a keyword constant ("None", "null") or a
// dotted name ("self.password", "os.environ").
bool readsAsExpression(QStringView word);

// What an unquoted word is in program text unless it is a literal: code or
// an expression as above, a name ("Error", "Keyword.Type", "JSON::PP",
// "OTHER_NAME"), a variable, symbol or reference ("$pass", "@pass", ":pass",
// "&pass"), a list, group or negation ("[a", "(x", "{x}", "!x"), an
// escape or TeX control sequence ("\else"). Outside
// program text most of these are ordinary values.
bool readsAsCodeWord(QStringView word);

// More than one thing, or prose: items joined by "," ("libfoo2,libbar2") or
// a word that ends a sentence ("Linux-specific.", "POSIX.1-2008.").
bool readsAsListOrSentenceEnd(QStringView value);

// A file path or name ("src/main.c", "./run", "docs/*", "doc/html",
// "crypt-md5.c") or a version ("v1.2.3").
bool readsAsPathOrVersion(QStringView value);

// Whether a value found at `value` (a view into `line`) is wholly a
// template's reference ("{{ vault_db }}", "<%= @db_password %>"), an
// expansion ("${DB_PASSWORD}", "%{sql:…}", "$PASSWORD", "$3"), a command's
// output ("$(cat pw)", "`perl -e …`"), a build's substitution
// ("@dir-password@"), a format's conversion ("%(password)s", "%s"), or a
// placeholder or tag in angle brackets ("<your_own_value>", "</label>") or
// a placeholder's words in square ones ("[your password]"), a format's
// named field in braces ("{password}", "{__relative_name__}",
// "{env:DB_PASSWORD}"), which may run
// on past where the value was cut ("<YOUR PASSWORD>"): no
// secret. So is one that a list's separator, an escape or a tag follows
// ("<password>,user=<user>", "%(password)s token=%(token)s", Perl's "%s\@",
// "</label><input"), where the value was cut too late.
bool isPlaceholder(std::string_view line, std::string_view value);

// Whether the whole value of a setting whose name speaks about a secret
// is plainly what such a setting holds rather than the secret: a template
// ("%s", "{name}") or a web address without a password, or one token of a
// plain shape (a count, a time or date, a path, a host, a name: what the
// net by shape keeps as it is), its parts joined only by the marks these
// are written with; a word of letters alone, several words of plain
// shapes and a name in one case with digits: a choice among names
// ("vault", "Internal Users", "scram-sha-256", "SHA256"). Parts joined by
// another mark ("Correct#Horse") and hexadecimal bytes are a secret's
// shape, and an access key's id is its key's, found with it.
bool tellsOfSetting(QStringView value);

// A structure's opening whose contents go on past the value: a call's
// ("jsonencode({", "file(") or a mapping's after its first key ("{name:").
bool opensStructure(QStringView value);

// A password's crypt hash ("$6$salt$…", "$2a$10$…", "$y$j9T$salt$…",
// "{SHA512-CRYPT}$6$…"): what a server checks a password against, never a
// password to import.
bool isCryptHash(QStringView value);

// A regular expression's text, or a piece of one: two or more of the
// groups, classes, escapes and quantifiers patterns write ("(?:", "\d",
// "[^", ")*", ".+").
bool readsAsPattern(QStringView value);

// One of the passwords everyone tries first ("12345", "qwerty", "changeme", "admin"):
// a default that protects nothing, whoever knows it.
bool isWellKnownDefault(QStringView value);

// A line that is a comment in configuration and scripts: "#" first (but
// "#!" and a C preprocessor's directive), ";" or "//".
bool isCommentedOut(std::string_view line);

// Whether the character at `at` has an odd number of backslashes before it.
bool escapedAt(std::string_view line, size_t at);

// What follows a credential word's ":" or "=" on a line ("db_password =
// x", "\"password\": \"x\"", "key=\"password\" value=\"x\""), a value that
// some rule found or not: what its quotes hold, or the rest of the line.
// Bytes [begin, end) of each are added to `ranges`. In `jsonStrings` an
// escaped line break ("\\n") ends a value, and so does a quote one without
// quotes. Without quotes a value ends where another setting seems to begin
// on the line, or, where a line holds one setting, at a comment (INI and
// ".conf") or the line's end (Java properties).
enum class SettingEnd { nextSetting, comment, lineEnd };
void addCredentialValues(std::string_view line, std::vector<std::pair<size_t, size_t>>& ranges, bool jsonStrings = false,
                         SettingEnd settingEnd = SettingEnd::nextSetting);
// Whether `name` (a markup element's, a table column's) is a credential
// word as addCredentialValues takes one before its sign.
bool namesCredential(std::string_view name);

// The number of Unicode scalars in UTF-8 text.
size_t scalarCount(std::string_view s);

}  // namespace vemra::valueShapes
