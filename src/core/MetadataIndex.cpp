#include "MetadataIndex.h"

#include "Parallel.h"
#include "Text.h"

#include <algorithm>

namespace vemra {

QString MetadataIndex::serialize(const Map& index)
{
    qsizetype size = 0;
    for (const auto& [name, metadata] : index) size += name.value().size() + metadata.serializedSize() + 4;
    QString text;
    text.reserve(size);
    for (const auto& [name, metadata] : index) {
        text += u"@ ";
        text += name.value();
        text += u'\n';
        metadata.appendSerialized(text);
        text += u'\n';
    }
    return text;
}

MetadataIndex::Map MetadataIndex::parse(const QString& text)
{
    Map index;
    std::optional<EntryName> current;
    qsizetype body = 0;
    const auto finish = [&](qsizetype end) {
        // Written in this order: each insertion goes at the end in constant time.
        if (current) index.insert_or_assign(index.end(), std::move(*current), Metadata::parsing(QStringView(text).sliced(body, end - body)));
    };
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0) end = text.size();
        if (QStringView(text).sliced(at, end - at).startsWith(u"@ ")) {
            finish(at);
            // Headers hold names as stored, so x.age stays x.age.
            current = EntryName::stored(text.sliced(at + 2, end - at - 2));
            body = std::min(end + 1, text.size());
        }
        at = end + 1;
    }
    finish(text.size());
    return index;
}

MetadataIndex::Map MetadataIndex::parse(QByteArrayView utf8, int jobs)
{
    // Below this a piece costs more to hand out than to read.
    constexpr qsizetype piece = 256 * 1024;
    const qsizetype count = std::clamp<qsizetype>(utf8.size() / piece, 1, std::max(jobs, 1));
    // Pieces begin at a header: a line break ends any broken UTF-8 before it,
    // so each piece decodes as it would within the whole.
    std::vector<qsizetype> starts{0};
    for (qsizetype i = 1; i < count; ++i) {
        const qsizetype from = std::max(starts.back() + 1, utf8.size() * i / count);
        const qsizetype header = utf8.indexOf("\n@ ", from);
        if (header < 0) break;
        if (header + 1 > starts.back()) starts.push_back(header + 1);
    }
    starts.push_back(utf8.size());
    std::vector<Map> parts(starts.size() - 1);
    Parallel::forEach(
        int(parts.size()), jobs,
        [&](int i) {
            parts[size_t(i)] = parse(text::decodeLossy(utf8.sliced(starts[size_t(i)], starts[size_t(i) + 1] - starts[size_t(i)])));
        },
        {});
    Map index = std::move(parts.front());
    for (size_t i = 1; i < parts.size(); ++i) {
        while (!parts[i].empty()) {
            auto node = parts[i].extract(parts[i].begin());
            // In order, each goes at the end; a name repeated keeps its last block.
            const auto at = index.insert(index.end(), std::move(node));
            if (node) at->second = std::move(node.mapped());
        }
    }
    return index;
}

}  // namespace vemra
