#include "PluginKeys.h"

#include "core/trusted/Bech32Core.h"

#include <algorithm>
#include <variant>

namespace vemra::plugin {

namespace {

constexpr std::string_view identityHrp = "age-plugin-se-";
constexpr std::uint8_t identityVersion = 0x01;

std::string failureText(Bech32::Failure failure)
{
    switch (failure) {
    case Bech32::Failure::mixedCase: return "mixed case";
    case Bech32::Failure::malformed: return "malformed Bech32";
    case Bech32::Failure::invalidCharacter: return "invalid character";
    case Bech32::Failure::checksum: return "checksum does not match";
    }
    return "malformed Bech32";
}

std::string_view trimmed(std::string_view s)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<AccessControl> accessControlNamed(std::string_view name)
{
    if (name == "none") return AccessControl::none;
    if (name == "any-biometry") return AccessControl::anyBiometry;
    return std::nullopt;
}

const char* nameOf(AccessControl access)
{
    return access == AccessControl::none ? "none" : "any-biometry";
}

std::optional<RecipientType> recipientTypeNamed(std::string_view name)
{
    if (name == "se") return RecipientType::se;
    if (name == "tag") return RecipientType::tag;
    return std::nullopt;
}

Identity Identity::generate(AccessControl access) { return {access, P256::generateScalar()}; }

CompressedPoint Identity::publicKey() const { return P256::compress(P256::publicKey(scalar)); }

std::string encodeIdentity(const Identity& identity)
{
    std::vector<std::uint8_t> data(2 + identity.scalar.size());
    data[0] = identityVersion;
    data[1] = std::uint8_t(identity.access);
    std::copy(identity.scalar.begin(), identity.scalar.end(), data.begin() + 2);
    std::string out = Bech32::encodeBytes(identityHrp, data);
    OPENSSL_cleanse(data.data(), data.size());
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

Identity parseIdentity(std::string_view text)
{
    auto result = Bech32::decodeAscii(text);
    if (auto* failure = std::get_if<Bech32::Failure>(&result))
        throw KeyError("damaged identity: " + failureText(*failure));
    Bech32::DecodedBytes& decoded = std::get<Bech32::DecodedBytes>(result);
    struct Wipe {
        std::vector<std::uint8_t>& d;
        ~Wipe() { OPENSSL_cleanse(d.data(), d.size()); }
    } wipe {decoded.data};
    if (decoded.hrp != identityHrp) throw KeyError("not an age-plugin-se identity");
    const auto& d = decoded.data;
    if (d.size() != 34 || d[0] != identityVersion) throw KeyError("unsupported identity version or length");
    if (d[1] != std::uint8_t(AccessControl::none) && d[1] != std::uint8_t(AccessControl::anyBiometry))
        throw KeyError("unknown access control in identity");
    Identity identity {AccessControl(d[1]), SecretBytes(d.begin() + 2, d.end())};
    if (!P256::isValidScalar(identity.scalar)) throw KeyError("identity holds no valid P-256 key");
    return identity;
}

std::string encodeRecipient(const CompressedPoint& point, RecipientType type)
{
    return Bech32::encodeBytes(type == RecipientType::tag ? "age1tag" : "age1se",
                               std::vector<std::uint8_t>(point.begin(), point.end()));
}

CompressedPoint parseRecipient(std::string_view text)
{
    auto result = Bech32::decodeAscii(text);
    if (auto* failure = std::get_if<Bech32::Failure>(&result))
        throw KeyError("invalid recipient: " + failureText(*failure));
    const Bech32::DecodedBytes& decoded = std::get<Bech32::DecodedBytes>(result);
    if (decoded.hrp != "age1tag" && decoded.hrp != "age1se") throw KeyError("not a tag or se recipient");
    if (decoded.data.size() != 33) throw KeyError("invalid recipient: wrong length");
    CompressedPoint point {};
    std::copy(decoded.data.begin(), decoded.data.end(), point.begin());
    if (!P256::decompress(point)) throw KeyError("invalid recipient: not a P-256 point");
    return point;
}

std::string identityFile(const Identity& identity, RecipientType type, std::time_t created)
{
    char stamp[32];
    std::tm tm {};
    gmtime_r(&created, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string("# created: ") + stamp + "\n# access control: " + nameOf(identity.access) +
           "\n# public key: " + encodeRecipient(identity.publicKey(), type) + "\n" + encodeIdentity(identity) + "\n";
}

std::vector<Identity> parseIdentityFile(std::string_view contents)
{
    std::vector<Identity> out;
    while (!contents.empty()) {
        const std::size_t end = contents.find('\n');
        const std::string_view line = trimmed(contents.substr(0, end));
        contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.rfind(identityPrefix, 0) != 0) throw KeyError("not an age-plugin-se identity line");
        out.push_back(parseIdentity(line));
    }
    return out;
}

}  // namespace vemra::plugin
