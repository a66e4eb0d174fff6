#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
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

inline Bytes toBytes(const QString& text) { return toBytes(QByteArrayView(text.toUtf8())); }

inline QByteArrayView view(const Bytes& bytes)
{
    return QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

inline QByteArray toByteArray(const Bytes& bytes) { return view(bytes).toByteArray(); }

}  // namespace vemra
