/*
 * Checks the Suggester in two ways. First, the instance here reports itself unavailable and gives
 * no suggestion with or without aliases. Second, the static validated filter keeps a suggested
 * field only when the scanned candidate's path, context text, label values or the given aliases
 * back it up. A table of single-field suggestions goes through validated, and each result is
 * compared with the expected one; an expected {} means nothing survived.
 */
#include "app/Suggester.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace vemra;

namespace {

// Every candidate is a password whose preview is eight bullet characters plus a length, so masked
// text of that shape sits beside whatever context a case passes in.
ScanCandidate candidate(const QString& path, const QString& context, Labels labels = {})
{
    return ScanCandidate(path, 3, 1, CandidateKind::password, QString(8, QChar(0x2022)) + " 12 chars", std::move(labels),
                         context, "accounts/x/login");
}

}  // namespace

TEST(Suggester, NeverAvailableHereAndNothingIsCached)
{
    const Suggester suggester;
    EXPECT_FALSE(suggester.available());
    const ScanCandidate c = candidate("/home/al/notes/db.txt", "host: db1.example.com");
    // An empty alias list and a non-empty one both give no suggestion, so the cached lookup never
    // depends on the aliases.
    EXPECT_FALSE(suggester.suggest(c, {}));
    EXPECT_FALSE(suggester.suggest(c, {"db1"}));
}

TEST(Suggester, ValidatedKeepsOnlyWhatTheFileSupports)
{
    // The context names a dotted host and the user "deploy" but neither alias. "prod" occurs only
    // in the path through "prod-db", and "alice.w" occurs only as a label value.
    const ScanCandidate c = candidate("/home/al/work/prod-db/notes.txt",
                                      "server: db1.example.com\nuser: deploy\npassword: \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022 12 chars",
                                      {{"username", "alice.w"}, {"host", "db1.example.com"}});
    const QStringList aliases{"prod", "web-2"};
    struct Case {
        const char* what;
        Suggestion in;
        Suggestion out;
    };
    // Suggestions are built positionally from seven texts, and each row sets only the fields it
    // tests. Kept values come back exactly as given, so " Deploy\t" matches the context's "deploy"
    // but is not trimmed or lowercased. "example.db1" survives because both of its pieces occur,
    // though never in that order.
    const Case cases[] = {
        {"kind and secret pass unchanged", {"Server", "SUDO", "", "", "", "", ""}, {"Server", "SUDO", "", "", "", "", ""}},
        {"a dotted host in the text", {"", "", "db1.example.com", "", "", "", ""}, {"", "", "db1.example.com", "", "", "", ""}},
        {"a host word that is no alias", {"", "", "deploy", "", "", "", ""}, {}},
        {"an alias that occurs in the path", {"", "", "prod", "", "", "", ""}, {"", "", "prod", "", "", "", ""}},
        {"an alias not in the file", {"", "", "web-2", "", "", "", ""}, {}},
        {"an invented dotted host", {"", "", "db9.other.net", "", "", "", ""}, {}},
        {"a host whose long pieces all occur", {"", "", "example.db1", "", "", "", ""}, {"", "", "example.db1", "", "", "", ""}},
        {"a user from a label value only", {"", "", "", "", "alice.w", "", ""}, {"", "", "", "", "alice.w", "", ""}},
        {"placeholders and masks", {"", "", "", "unknown", "n/a", "\u2022\u2022\u2022", ""}, {}},
        {"a masked length", {"", "", "", "12 chars", "--", "none", ""}, {}},
        {"case and blanks", {"", "", "", " Deploy\t", "", "", ""}, {"", "", "", " Deploy\t", "", "", ""}},
        {"plain prose", {"", "", "", "", "", "", "Deploy password for the database"},
         {"", "", "", "", "", "", "Deploy password for the database"}},
        {"a host the file never names", {"", "", "", "", "", "", "Login for db7-east"}, {}},
        {"an alias in the prose not in the file", {"", "", "", "", "", "", "Password on web-2"}, {}},
        {"a named host that occurs", {"", "", "", "", "", "", "Password for db1.example.com"},
         {"", "", "", "", "", "", "Password for db1.example.com"}},
    };
    // Streaming the case name makes a failing row say which rule broke.
    for (const Case& k : cases) EXPECT_EQ(Suggester::validated(k.in, c, aliases), k.out) << k.what;
}
