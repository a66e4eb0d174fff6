#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "WipingAllocator.h"

namespace vemra {

// Byte buffer for anything that may hold secret material.
using Bytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

inline Bytes toBytes(QByteArrayView data)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    return Bytes(p, p + data.size());
}

// Zeroes a buffer this owner holds alone, then lets it go. A buffer shared
// with another copy is only let go: zeroing it would detach first, wiping a
// fresh copy and leaving the shared one to be freed as it was; its last
// holder wipes it.
inline void wipe(QString& text)
{
    if (text.isDetached()) ::explicit_bzero(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text = QString();
}

inline void wipe(QByteArray& data)
{
    if (data.isDetached()) ::explicit_bzero(data.data(), std::size_t(data.size()));
    data = QByteArray();
}

// A copy of `text` in a buffer of its own, wiped when its last holder lets it
// go: for a secret handed to work that outlives the caller's copy.
inline std::shared_ptr<const QString> wipingCopy(const QString& text)
{
    return std::shared_ptr<const QString>(new QString(text.constData(), text.size()), [](const QString* copy) {
        auto* own = const_cast<QString*>(copy);
        wipe(*own);
        delete own;
    });
}

// The UTF-8 of `text`; the temporary encoding is wiped.
inline Bytes toBytes(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    Bytes bytes = toBytes(QByteArrayView(utf8));
    wipe(utf8);
    return bytes;
}

inline QByteArrayView view(const Bytes& bytes)
{
    return QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

inline QByteArray toByteArray(const Bytes& bytes) { return view(bytes).toByteArray(); }

}  // namespace vemra
