#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <openssl/crypto.h>

namespace vemra {

// Zeroes every block it hands back, so secrets leave no copies behind when a
// buffer grows or dies.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        OPENSSL_cleanse(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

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
