#pragma once

#include "EntryName.h"
#include "Metadata.h"

#include <QString>

#include <map>

namespace vemra {

// The text form of the metadata index: every entry's metadata in one file, so
// listing them all costs one decryption. The file itself is kept by Store.
class MetadataIndex {
public:
    // Ordered by EntryName, which is the order the text is written in.
    using Map = std::map<EntryName, Metadata>;

    // Per entry: "@ <name>\n", its metadata lines, then an empty line.
    static QString serialize(const Map& index);
    // Tolerant: lines before the first header, and blocks whose header is no
    // valid name, are dropped; a repeated name keeps its last block.
    static Map parse(const QString& text);
    // The same from UTF-8 (invalid sequences read as U+FFFD); a large text is
    // read in pieces, one per header boundary, on up to `jobs` threads.
    static Map parse(QByteArrayView utf8, int jobs);
};

}  // namespace vemra
