/*
 * Tests the plug-in's parts in process, without age: key and recipient encoding and the p256tag
 * wrap against one known-answer vector, the stanza reader and writer, the recipient-v1 and
 * identity-v1 state machines, and the prompt program runner. Each state machine reads age's side
 * from an istringstream scripted ahead of time, including the replies to commands it will send
 * after "-> done". It writes its side to an ostringstream, and parseAll reads that back as
 * stanzas. identityV1 adds a fake prompt program that records every reason and returns a chosen
 * outcome.
 */
#include "P256Tag.h"
#include "PluginKeys.h"
#include "PluginProtocol.h"
#include "Presence.h"
#include "Stanza.h"
#include "core/trusted/Bech32Core.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace vemra::plugin;

namespace {

// Reads two hex digits at a time and ignores a trailing odd digit, so "0a1" yields the single byte
// 0x0a.
SecretBytes hex(std::string_view text)
{
    SecretBytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(std::uint8_t(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

// The known-answer vector.
const SecretBytes d = hex("010b05c198d5c544791ab0ea7e5a1cd9e071e2367a4fc559770c6735369a3392");
// skE is the ephemeral scalar handed to wrap so its output is fixed. kaTag, kaEnc and kaBody are
// the base64 of the tag, the encapsulated key and the body it must produce.
const SecretBytes skE = hex("21253fe547699753e81ad5899df33483fb8fa5aabf668562ffc9af4bcfe08689");
const SecretBytes fileKey = hex("a0d2eebaa5bcf54bff675019b79e54f3");
const std::string kaTag = "o2KP0Q";
const std::string kaEnc = "BB8UAUa/sbJR+E9N2+DUzc/Xev2YSpUg41eUAh+DErue7JlaCLH6dwTfPcwLUKlmUmP7dxH5X5+KRJxQluR8iSs";
const std::string kaBody = "/6UfdoVw6PEADe3xZlzXPhkVHBI9FDzALlQIEkR5Jzg";
const std::string noneIdentity = "AGE-PLUGIN-SE-1QYQQZQSRQSZSVPCGPY9QKRQDPC83QYGJZV2P29SHRQV35XCUR50P7GQ30EMFD";
const std::string biometryIdentity = "AGE-PLUGIN-SE-1QYQSZQSRQSZSVPCGPY9QKRQDPC83QYGJZV2P29SHRQV35XCUR50P7GQZGLU9R";
const std::string tagRecipient = "age1tag1qfg4c0twh83edwgy60lv5l65lhxses0fj7lnwhw229ddpfkrksp4783a6c8";
const std::string seRecipient = "age1se1qfg4c0twh83edwgy60lv5l65lhxses0fj7lnwhw229ddpfkrksp47tkte6j";

// Builds the stanza as age forwards it in identity-v1: "recipient-stanza", the file index 0, the
// type p256tag and its two arguments, then the body line.
const std::string kaStanza = "-> recipient-stanza 0 p256tag " + kaTag + " " + kaEnc + "\n" + kaBody + "\n";

// Reads stanzas until read() returns none. ProtocolError and InputEnded from the reader reach the
// caller.
std::vector<Stanza> parseAll(const std::string& text)
{
    std::istringstream in(text);
    StanzaReader reader(in);
    std::vector<Stanza> out;
    while (auto s = reader.read()) out.push_back(std::move(*s));
    return out;
}

// Joins the type and arguments with single spaces, so a command can be checked as one string such
// as "error stanza 0 1".
std::string argsOf(const Stanza& s)
{
    std::string out = s.type;
    for (const auto& a : s.args) out += ' ' + a;
    return out;
}

std::string bodyText(const Stanza& s) { return std::string(s.body.begin(), s.body.end()); }

// Holds runIdentityV1's status, everything the plug-in wrote parsed back into stanzas, and each
// reason the prompt program received, in order.
struct Exchanged {
    int status;
    std::vector<Stanza> sent;
    std::vector<std::string> prompts;
};

// When withPrompt is false, prompt stays an empty PromptProgram. The lambda captures run and
// outcome by reference, and both outlive the runIdentityV1 call.
Exchanged identityV1(const std::string& input, PromptOutcome outcome = PromptOutcome::approved, bool withPrompt = true)
{
    std::istringstream in(input);
    std::ostringstream out;
    Exchanged run;
    PromptProgram prompt;
    if (withPrompt)
        prompt = [&](const std::string& reason) {
            run.prompts.push_back(reason);
            return outcome;
        };
    run.status = runIdentityV1(in, out, prompt, "Reveal hosts/db");
    run.sent = parseAll(out.str());
    return run;
}

}  // namespace

TEST(P256Tag, KnownAnswerVector)
{
    Identity none {AccessControl::none, d};
    Identity biometry {AccessControl::anyBiometry, d};
    EXPECT_EQ(encodeIdentity(none), noneIdentity);
    EXPECT_EQ(encodeIdentity(biometry), biometryIdentity);
    // publicKey gives the compressed point. Both recipient encodings must parse back to the same
    // point.
    const CompressedPoint pkR = none.publicKey();
    EXPECT_EQ(Base64::encode(pkR), Base64::encode(hex("02515c3d6eb9e396b904d3feca7f54fdcd0cc1e997bf375dca515ad0a6c3b4035f")));
    EXPECT_EQ(encodeRecipient(pkR, RecipientType::tag), tagRecipient);
    EXPECT_EQ(encodeRecipient(pkR, RecipientType::se), seRecipient);
    EXPECT_EQ(parseRecipient(tagRecipient), pkR);
    EXPECT_EQ(parseRecipient(seRecipient), pkR);
    EXPECT_EQ(parseIdentity(biometryIdentity).access, AccessControl::anyBiometry);
    EXPECT_TRUE(parseIdentity(noneIdentity).scalar == d);

    // With skE fixed, wrap is deterministic and must reproduce all three known values. Unwrapping
    // with d must give the file key back.
    const P256Tag::Wrapped w = P256Tag::wrap(fileKey, pkR, &skE);
    EXPECT_EQ(Base64::encode(w.tag), kaTag);
    EXPECT_EQ(Base64::encode(w.enc), kaEnc);
    EXPECT_EQ(Base64::encode(w.body), kaBody);
    const auto opened = P256Tag::unwrap(w.enc, w.body, d);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(*opened == fileKey);

    // A single flipped bit in the body, or a random scalar, makes unwrap return an empty result
    // rather than throw.
    Bytes damaged = w.body;
    damaged[3] ^= 1;
    EXPECT_FALSE(P256Tag::unwrap(w.enc, damaged, d));
    EXPECT_FALSE(P256Tag::unwrap(w.enc, w.body, P256::generateScalar()));
}

TEST(PluginKeys, RejectsDamagedKeysAndRecipients)
{
    std::string flipped = noneIdentity;
    // The four bad inputs are a checksum broken by one character, a line cut to 60 characters, the
    // bare prefix, and a recipient string instead of an identity.
    flipped[20] = flipped[20] == 'Q' ? 'P' : 'Q';
    std::string lower = noneIdentity;
    for (char& c : lower) c = char(std::tolower(c));
    for (const std::string& bad : {flipped, noneIdentity.substr(0, 60), std::string("AGE-PLUGIN-SE-1"), tagRecipient})
        EXPECT_THROW(parseIdentity(bad), KeyError) << bad;
    EXPECT_NO_THROW(parseIdentity(lower));  // age itself insists on upper case, the key does not

    // Scalar 0 and n are no keys; version 2 and access control 7 are unknown.
    const auto identityWith = [](std::vector<std::uint8_t> data) {
        std::string s = vemra::Bech32::encodeBytes("age-plugin-se-", data);
        for (char& c : s) c = char(std::toupper(c));
        return s;
    };
    // Byte 0 is the version, byte 1 the access control, and the rest is the 32-byte scalar. zero
    // has version 1 and scalar 0. order has version 1, access 0 and scalar n. version has version
    // 2. access has access control 7.
    std::vector<std::uint8_t> zero(34, 0), order {1, 0}, version(34, 1), access(34, 1);
    zero[0] = 1;
    const SecretBytes n = hex("fff946e849d7b07fff0d1b54ae134330890625699d7d7f707184a1fde79dedb5");
    order.insert(order.end(), n.begin(), n.end());
    version[0] = 2;
    access[1] = 7;
    for (const auto& data : {zero, order, version, access}) EXPECT_THROW(parseIdentity(identityWith(data)), KeyError);

    std::string badRecipient = tagRecipient;
    badRecipient.back() = badRecipient.back() == 'q' ? 'p' : 'q';
    // 33 bytes that are no compressed point.
    std::vector<std::uint8_t> offCurve(33, 7);
    // Compressed points start with 2 or 3, so a first byte of 5 is rejected whatever follows.
    offCurve[0] = 5;
    // The bad recipients are a broken checksum, too little data, an off-curve point under the
    // right prefix, and 33 bytes under the unknown prefix age1x.
    for (const std::string& bad : {badRecipient, std::string("age1tag1qqqqqq"), vemra::Bech32::encodeBytes("age1tag", offCurve),
                                   vemra::Bech32::encodeBytes("age1x", std::vector<std::uint8_t>(33, 2))})
        EXPECT_THROW(parseRecipient(bad), KeyError) << bad;
}

TEST(Stanza, BodiesRoundTripAtEveryLineBoundary)
{
    // A body line holds up to 48 bytes as 64 base64 columns. Sizes 0, 48 and 96 end on a full
    // line, so an empty line must follow; 100 bytes give lines of 64, 64 and 6 columns.
    for (std::size_t size : {0, 1, 2, 47, 48, 49, 96, 100}) {
        Stanza s {"t", {"a", "b+/="}, SecretBytes(size, 0xA5)};
        std::ostringstream out;
        writeStanza(out, s);
        const std::string text = out.str();
        // A body of a multiple of 48 bytes ends with an empty line.
        EXPECT_EQ(text.size() >= 2 && text.substr(text.size() - 2) == "\n\n", size % 48 == 0) << size;
        const auto back = parseAll(text);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(argsOf(back[0]), "t a b+/=");
        EXPECT_TRUE(back[0].body == s.body) << size;
    }
    // Padding, leftover bits, foreign characters, long lines and a missing body line.
    for (const std::string& bad : std::vector<std::string> {"-> x\nAA==\n", "-> x\nAB\n", "-> x\nA-\n", "-> x\n" + std::string(65, 'A') + "\n", "-> x\n",
                            "-> x  y\n\n", "+> x\n\n"})
        EXPECT_THROW(parseAll(bad), ProtocolError) << bad;
}

// Hostile input to the stanza reader: each is refused, a line that is too
// long as soon as that shows, never read whole; only input that ends inside a
// stanza counts as ended.
TEST(Stanza, HostileInputIsRefusedWithoutReadingItWhole)
{
    // cap is the longest stanza line the reader accepts, newline not counted.
    const std::size_t cap = StanzaReader::maxLineBytes;
    // "-> t " is 5 characters, so this line is exactly cap characters long and must still parse.
    const std::string longest = "-> t " + std::string(cap - 5, 'a');
    ASSERT_EQ(parseAll(longest + "\n\n").at(0).args.at(0).size(), cap - 5);
    struct Case {
        const char* name;
        std::string input;
        bool ended;
        // readAtMost bounds how far the stream may advance. cap+1 means the reader stopped once a
        // line passed cap, and 5+65 allows the first line plus one over-wide body line.
        std::size_t readAtMost;  // bytes
    } cases[] = {
        {"first line one byte too long", longest + "a\n\n", false, cap + 1},
        {"endless first line", "-> t " + std::string(64 * cap, 'a'), false, cap + 1},
        {"endless body line", "-> t\n" + std::string(64 * cap, 'A'), false, 5 + 65},
        {"body line of 65 columns", "-> t\n" + std::string(65, 'A') + "\n", false, 5 + 65},
        {"no arrow", "AGE-PLUGIN-SE-1QYQQZQSRQSZSVPCG\n\n", false, 64},
        {"control character in an argument", "-> t a\tb\n\n", false, 64},
        {"empty argument", "-> t  b\n\n", false, 64},
        {"no type", "-> \n\n", false, 64},
        {"padded body", "-> t\nAA==\n", false, 64},
        {"ends after the first line", "-> t\n", true, 64},
        {"ends inside the body", "-> t\n" + std::string(64, 'A') + "\n", true, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        StanzaReader reader(in);
        try {
            reader.read();
            ADD_FAILURE() << "accepted";
        } catch (const InputEnded&) {
            EXPECT_TRUE(c.ended);
        } catch (const ProtocolError& e) {
            EXPECT_FALSE(c.ended) << e.what();
            // The text names the fault, not the input.
            EXPECT_EQ(std::string(e.what()).find("AGE-PLUGIN"), std::string::npos);
        }
        // After a failure the stream has failbit or eofbit set, and tellg would return -1. clear()
        // lets tellg report the real position; if it is still negative, the whole input counts as
        // read.
        in.clear();
        const std::streamoff read = in.tellg();
        EXPECT_LE(std::size_t(read < 0 ? c.input.size() : read), c.readAtMost);
    }
}

// Input that cannot be followed gets an internal error at once, in either
// state machine and in either phase; input that ends gets no answer.
TEST(PluginProtocol, MalformedInputIsAnsweredWithAnInternalError)
{
    // The five characters of "-> t " plus cap more make this line cap+5 long, past the limit.
    const std::string tooLong = "-> t " + std::string(StanzaReader::maxLineBytes, 'a') + "\n\n";
    // A complete phase one, so the plug-in has already sent its stanzas when tooLong arrives as
    // age's reply.
    const std::string recipientPhaseOne =
        "-> add-recipient " + tagRecipient + "\n\n-> wrap-file-key\n" + Base64::encode(fileKey) + "\n-> done\n\n";
    const std::string identityPhaseOne = "-> add-identity " + noneIdentity + "\n\n" + kaStanza + "-> done\n\n";
    struct Case {
        const char* name;
        bool identity;
        std::string input;
        std::string answer;  // the error's text; empty for none
    } cases[] = {
        {"recipient-v1, a line too long among the commands", false, "-> add-recipient " + tagRecipient + "\n\n" + tooLong,
         "protocol error: a stanza line is longer than 16384 bytes"},
        {"recipient-v1, age's answer too long", false, recipientPhaseOne + tooLong,
         "protocol error: a stanza line is longer than 16384 bytes"},
        {"identity-v1, a line too long among the commands", true, "-> add-identity " + noneIdentity + "\n\n" + tooLong,
         "protocol error: a stanza line is longer than 16384 bytes"},
        {"identity-v1, a line that is no stanza", true, "-> add-identity " + noneIdentity + "\n\nbogus\n",
         "protocol error: malformed stanza: a line does not begin with \"-> \""},
        {"identity-v1, age's answer too long", true, identityPhaseOne + tooLong,
         "protocol error: a stanza line is longer than 16384 bytes"},
        {"identity-v1, input that ends", true, "-> add-identity " + noneIdentity + "\n\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        std::ostringstream out;
        // The identity cases run with an empty PromptProgram. Every case must end with status 1.
        const int status = c.identity ? runIdentityV1(in, out, {}, "Reveal hosts/db") : runRecipientV1(in, out);
        EXPECT_EQ(status, 1);
        std::vector<Stanza> sent = parseAll(out.str());
        // What the plug-in sent before age's answer went wrong.
        if (!sent.empty() && sent.front().type != "error") sent.erase(sent.begin());
        // Input that simply ends must get no error stanza at all.
        if (c.answer.empty()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(argsOf(sent[0]), "error internal");
        EXPECT_EQ(bodyText(sent[0]), c.answer);
    }
}

TEST(RecipientV1, WrapsEveryFileKeyForEveryRecipientAndSkipsUnknownCommands)
{
    // grease-x and extension-labels are unknown commands and must be skipped. The two "ok" replies
    // answer the two recipient-stanza commands.
    const std::string input = "-> add-recipient " + tagRecipient + "\n\n-> add-recipient " + seRecipient +
                              "\n\n-> grease-x y\nZm9v\n-> wrap-file-key\n" + Base64::encode(fileKey) +
                              "\n-> extension-labels\n\n-> done\n\n" + "-> ok\n\n-> ok\n\n";
    std::istringstream in(input);
    std::ostringstream out;
    ASSERT_EQ(runRecipientV1(in, out), 0);
    const auto sent = parseAll(out.str());
    ASSERT_EQ(sent.size(), 3u);
    // Both recipients encode the same point pkR, so each stanza must open with d. The arguments
    // are the file index, the type, the tag and the encapsulated key.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(sent[i].type, "recipient-stanza");
        ASSERT_EQ(sent[i].args.size(), 4u);
        EXPECT_EQ(sent[i].args[0], "0");
        EXPECT_EQ(sent[i].args[1], "p256tag");
        Point enc {};
        const auto encBytes = *Base64::decode(sent[i].args[3]);
        std::copy(encBytes.begin(), encBytes.end(), enc.begin());
        const auto opened = P256Tag::unwrap(enc, Bytes(sent[i].body.begin(), sent[i].body.end()), d);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(*opened == fileKey);
    }
    // Here enc is compared only as base64 text.
    EXPECT_NE(sent[0].args[3], sent[1].args[3]);  // a fresh ephemeral key each time
    EXPECT_EQ(sent[2].type, "done");
}

TEST(RecipientV1, ReportsABadRecipientAsAnError)
{
    std::string bad = tagRecipient;
    bad.back() = bad.back() == 'q' ? 'p' : 'q';
    // Recipient index 1 is bad. The single "-> ok" reply answers the error, after which no stanza
    // is sent for the good recipient.
    std::istringstream in("-> add-recipient " + tagRecipient + "\n\n-> add-recipient " + bad +
                          "\n\n-> wrap-file-key\n" + Base64::encode(fileKey) + "\n-> done\n\n-> ok\n\n");
    std::ostringstream out;
    // A bad recipient is reported to age in the protocol; the run itself still returns 0.
    EXPECT_EQ(runRecipientV1(in, out), 0);
    const auto sent = parseAll(out.str());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(argsOf(sent[0]), "error recipient 1");
    EXPECT_NE(bodyText(sent[0]).find("checksum"), std::string::npos);
    EXPECT_EQ(sent[1].type, "done");
}

TEST(IdentityV1, OpensTheKnownAnswerStanzaAndIgnoresOtherTypes)
{
    // The X25519 stanza is skipped without any answer. The prompt is set to decline so that any
    // call would show.
    const std::string x25519 = "-> recipient-stanza 0 X25519 e40XXk\ndpk5AA\n";
    const Exchanged run = identityV1("-> add-identity " + noneIdentity + "\n\n" + x25519 + kaStanza + "-> done\n\n-> ok\n\n",
                               PromptOutcome::declined);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.sent.size(), 2u);
    EXPECT_EQ(argsOf(run.sent[0]), "file-key 0");
    EXPECT_TRUE(run.sent[0].body == fileKey);
    EXPECT_EQ(run.sent[1].type, "done");
    EXPECT_TRUE(run.prompts.empty()) << "a key without access control never asks";
}

TEST(IdentityV1, PresenceDecidesForAConfirmedKey)
{
    const std::string phaseOne = "-> add-identity " + biometryIdentity + "\n\n" + kaStanza + kaStanza + "-> done\n\n";
    // age's confirm command carries the base64 of the two button labels as arguments and the
    // reason as body.
    const std::string confirm = "confirm " + Base64::encode(std::string_view("Allow")) + " " +
                                Base64::encode(std::string_view("Deny"));
    struct Case {
        const char* name;
        PromptOutcome outcome;
        std::string replies;
        // opens says whether a file-key is sent, and asksAge whether a confirm stanza comes first.
        // replies begins with age's answer to confirm when one is asked, then "-> ok" for the
        // result.
        bool opens, asksAge;
    } cases[] = {
        {"program approves", PromptOutcome::approved, "-> ok\n\n", true, false},
        {"program declines", PromptOutcome::declined, "-> ok\n\n", false, false},
        {"age says yes", PromptOutcome::unavailable, "-> ok yes\n\n-> ok\n\n", true, true},
        {"age says no", PromptOutcome::unavailable, "-> ok no\n\n-> ok\n\n", false, true},
        {"no terminal", PromptOutcome::unavailable, "-> fail\n\n-> ok\n\n", false, true},
        {"old age", PromptOutcome::unavailable, "-> unsupported\n\n-> ok\n\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Exchanged run = identityV1(phaseOne + c.replies, c.outcome);
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run.prompts.size(), 1u);  // at most once per run, even for two stanzas
        EXPECT_EQ(run.prompts[0], "Reveal hosts/db");
        // next skips past the confirm stanza, when there is one, to reach the result and "done".
        std::size_t next = 0;
        if (c.asksAge) {
            ASSERT_GT(run.sent.size(), next);
            EXPECT_EQ(argsOf(run.sent[next]), confirm);
            EXPECT_EQ(bodyText(run.sent[next]), "Reveal hosts/db");
            ++next;
        }
        ASSERT_EQ(run.sent.size(), next + 2);
        if (c.opens) {
            EXPECT_EQ(argsOf(run.sent[next]), "file-key 0");
            EXPECT_TRUE(run.sent[next].body == fileKey);
        } else {
            EXPECT_EQ(argsOf(run.sent[next]), "error identity 0");
            EXPECT_EQ(bodyText(run.sent[next]), "presence check declined");
        }
        EXPECT_EQ(run.sent[next + 1].type, "done");
    }
    // Without any prompt program the road is age's question, never approval.
    const Exchanged bare = identityV1(phaseOne + "-> fail\n\n-> ok\n\n", PromptOutcome::approved, false);
    ASSERT_EQ(bare.sent.size(), 3u);
    EXPECT_EQ(argsOf(bare.sent[1]), "error identity 0");
}

TEST(IdentityV1, ReportsBadStanzasAndIdentitiesAndSkipsForeignKeys)
{
    const Identity other = Identity::generate(AccessControl::anyBiometry);
    // The tag and enc are intact, but the body fails to open under d, which is reported as an
    // error on stanza 0.
    const std::string damagedBody = "-> recipient-stanza 0 p256tag " + kaTag + " " + kaEnc + "\n" +
                                    Base64::encode(hex("00" + std::string(62, '1'))) + "\n";
    std::string damagedIdentity = noneIdentity;
    damagedIdentity[30] = damagedIdentity[30] == 'Q' ? 'P' : 'Q';
    struct Case {
        const char* name;
        std::string input;
        // Argument order is file index, then stanza index.
        std::string first;  // the first command sent; "done" when nothing matched
    } cases[] = {
        {"another key's file", "-> add-identity " + encodeIdentity(other) + "\n\n" + kaStanza + "-> done\n\n", "done"},
        {"three arguments", "-> add-identity " + noneIdentity + "\n\n-> recipient-stanza 0 X25519 a\nAA\n" +
                                "-> recipient-stanza 0 p256tag " + kaTag + " " + kaEnc + " x\n" + kaBody + "\n-> done\n\n-> ok\n\n",
         "error stanza 0 1"},
        {"short tag", "-> add-identity " + noneIdentity + "\n\n-> recipient-stanza 0 p256tag AAAA " + kaEnc + "\n" + kaBody +
                          "\n-> done\n\n-> ok\n\n",
         "error stanza 0 0"},
        {"damaged body", "-> add-identity " + noneIdentity + "\n\n" + damagedBody + "-> done\n\n-> ok\n\n", "error stanza 0 0"},
        {"damaged identity", "-> add-identity " + damagedIdentity + "\n\n" + kaStanza + "-> done\n\n-> ok\n\n",
         "error identity 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Exchanged run = identityV1(c.input);
        EXPECT_EQ(run.status, 0);
        ASSERT_FALSE(run.sent.empty());
        EXPECT_EQ(argsOf(run.sent[0]), c.first);
        EXPECT_EQ(run.sent.back().type, "done");
        // No case asks for presence: the keys either have no access control or matched nothing.
        EXPECT_TRUE(run.prompts.empty());
    }
}

TEST(IdentityV1, InputThatEndsEarlyFailsWithoutAnswering)
{
    // The first input ends before "-> done". The second ends after the plug-in has sent file-key
    // and is waiting for age's reply. Both give status 1.
    EXPECT_EQ(identityV1("-> add-identity " + noneIdentity + "\n\n" + kaStanza).status, 1);
    EXPECT_EQ(identityV1("-> add-identity " + noneIdentity + "\n\n" + kaStanza + "-> done\n\n").status, 1);
}

TEST(PromptProgram, OnlyAnExitZeroApprovesAndSlowProgramsAreStopped)
{
    vemra::test::TempDir dir;
    // Approves only when stdin and stdout are the null device (stdout is age's
    // protocol pipe in real use) and the reason is its one argument.
    const QString checker = dir.file("checker");
    // The checker exits 0 only when all its conditions hold, looking at its own stdin and stdout
    // through /proc.
    vemra::test::writeFile(checker,
                           "#!/bin/sh\n[ \"$#\" = 1 ] && [ \"$1\" = 'Reveal x' ] && "
                           "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] && [ \"$(readlink /proc/$$/fd/1)\" = /dev/null ]\n",
                           0700);
    struct Case {
        const char* path;
        std::string reason;
        // The timeout is in milliseconds: 60000 is a minute, and 200 stops /bin/sleep 30 long
        // before it finishes.
        int timeout;
        PromptOutcome outcome;
    } cases[] = {
        // A minute is a bound against a hang: a loaded machine may start the program late.
        {nullptr, "r", 60000, PromptOutcome::unavailable},
        {"", "r", 60000, PromptOutcome::unavailable},
        {"/bin/true", "r", 60000, PromptOutcome::approved},
        {"/bin/false", "r", 60000, PromptOutcome::declined},
        {"true", "r", 60000, PromptOutcome::declined},  // relative: never looked up
        {"/nonexistent/prompt", "r", 60000, PromptOutcome::declined},
        {"/bin/sleep", "30", 200, PromptOutcome::declined},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runPromptProgram(c.path, c.reason, c.timeout), c.outcome) << (c.path ? c.path : "(none)");
    const QByteArray checkerPath = checker.toUtf8();
    // These calls use the default timeout. Only the exact reason "Reveal x" approves.
    EXPECT_EQ(runPromptProgram(checkerPath.constData(), "Reveal x"), PromptOutcome::approved);
    EXPECT_EQ(runPromptProgram(checkerPath.constData(), "Reveal y"), PromptOutcome::declined);
}
