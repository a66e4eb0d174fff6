#pragma once

#include "../Bytes.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vemra {

// SLIP-0039 Shamir sharing with mnemonic words, bit-exact with the published
// scheme so shares made here combine in any other SLIP-0039 tool and back.
// Everything is static and pure apart from two tables built once.
class SLIP39 {
public:
    SLIP39() = delete;

    // n bytes in, n bytes out.
    using Random = std::function<Bytes(int)>;

    struct Share {
        int identifier = 0;
        bool extendable = false;
        int iterationExponent = 0;
        int groupIndex = 0;
        int groupThreshold = 1;
        int groupCount = 1;
        int memberIndex = 0;
        int memberThreshold = 1;
        Bytes value;

        QStringList words() const;
        QString mnemonic() const;

        bool operator==(const Share&) const = default;
    };

    struct Common {
        int identifier = 0;
        bool extendable = false;
        int iterationExponent = 0;
        int groupThreshold = 1;
        int groupCount = 1;

        bool operator==(const Common&) const = default;
    };

    struct Progress {
        int accepted = 0;
        int missing = 0;

        bool complete() const { return missing == 0; }
        bool operator==(const Progress&) const = default;
    };

    class Failure : public std::exception {
    public:
        enum class Kind { unknownWord, incomplete, parameters, length, checksum, padding, mismatch, digest, secretLength };

        static Failure unknownWord(const QString& word);
        static Failure incomplete(int missing);
        static Failure parameters(const QString& text);
        static Failure length();
        static Failure checksum();
        static Failure padding();
        static Failure mismatch();
        static Failure digest();
        static Failure secretLength();

        Kind kind() const { return kind_; }
        // unknownWord: the word; parameters: the text.
        const QString& text() const { return text_; }
        // incomplete: shares still needed.
        int missing() const { return missing_; }

        QString description() const;
        const char* what() const noexcept override { return what_.c_str(); }

        bool operator==(const Failure& other) const
        {
            return kind_ == other.kind_ && text_ == other.text_ && missing_ == other.missing_;
        }

    private:
        Failure(Kind kind, QString text = {}, int missing = 0);

        Kind kind_;
        QString text_;
        int missing_;
        std::string what_;
    };

    struct Point {
        int x = 0;
        Bytes data;
    };

    struct Arrangement {
        Common common;
        // Group index to that group's shares, in arrival order.
        std::map<int, std::vector<Share>> groups;
    };

    // The 1024 words in the standard's order.
    static const QStringList& wordlist();
    static std::optional<int> wordIndex(const QString& word);
    // Whether the lower-cased text is a word of the list.
    static bool isWord(const QString& text);

    static Bytes randomBytes(int count);

    // Mnemonics in group order, members in index order. Shares always carry
    // extendable false and iteration exponent 0.
    static QStringList generate(const Bytes& secret, int threshold, int count, const QString& passphrase,
                                const Random& random = randomBytes);
    // One mnemonic as typed or scanned: any case, any whitespace between words.
    static Share parse(const QString& mnemonic);
    static Progress progress(const QStringList& mnemonics);
    static Progress progress(const std::vector<Share>& shares);
    // A wrong passphrase is not detected: it gives another secret of the same length.
    static Bytes combine(const QStringList& mnemonics, const QString& passphrase);

    // Building blocks.
    static Bytes cipher(const Bytes& input, const QString& passphrase, int exponent, int identifier, bool extendable,
                        bool encrypt);
    static std::vector<Point> splitSecret(int threshold, int count, const Bytes& secret, const Random& random);
    static Bytes interpolate(const std::vector<Point>& points, int x);
    static Bytes createDigest(const Bytes& random, const Bytes& secret);
    static Bytes recoverSecret(int threshold, const std::vector<Point>& shares);
    static Arrangement arrange(const std::vector<Share>& shares);
    static std::vector<int> valueIndices(const Bytes& value);
    static Bytes valueBytes(const std::vector<int>& indices, int paddingBits);
    static std::vector<int> indices(std::uint64_t value, int words);
    static std::uint32_t polymod(const std::vector<int>& values);
    static std::vector<int> createChecksum(const std::vector<int>& data, const std::vector<int>& customization);
    static std::vector<int> customization(bool extendable);
};

size_t qHash(const SLIP39::Share& share, size_t seed = 0) noexcept;

}  // namespace vemra
