#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Text of PDF documents and images, decoded in this process: only the
// document helper calls these, so that a decoder's crash or hang stays there.
namespace vemra::DocumentText {

struct Result {
    QString text;
    bool fromImage = false;
};

// The text layer when it holds at least 20 characters, else (with readImages)
// the recognised text of the first pages. Nothing for a damaged or locked file.
std::optional<Result> pdf(QByteArrayView data, bool readImages);
std::optional<Result> image(QByteArrayView data);

}  // namespace vemra::DocumentText
