#include "MetadataIndex.h"

namespace vemra {

QString MetadataIndex::serialize(const Map& index)
{
    QString text;
    for (const auto& [name, metadata] : index) {
        text += QStringLiteral("@ ") + name.value() + u'\n';
        text += metadata.serialized();
        text += u'\n';
    }
    return text;
}

MetadataIndex::Map MetadataIndex::parse(const QString& text)
{
    Map index;
    std::optional<EntryName> current;
    QString body;
    auto finish = [&] {
        if (current) index.insert_or_assign(*current, Metadata::parsing(body));
    };
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.startsWith(u"@ ")) {
            finish();
            body.clear();
            // Headers hold names as stored, so x.age stays x.age.
            current = EntryName::stored(line.mid(2).toString());
        } else if (!line.isEmpty()) {
            body += line;
            body += u'\n';
        }
    }
    finish();
    return index;
}

}  // namespace vemra
