#pragma once
// A shared block of bytes of a fixed size, aligned for any scalar type.
#include <cstddef>
#include <memory>

#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace zeltrix {

class CBuffer : public CSharedObject {
public:
    // clear: whether the bytes start as zero; otherwise their values are unspecified.
    CBuffer(std::size_t byteCount, bool clear);
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    void* getData() noexcept { return m_data.get(); }
    const void* getData() const noexcept { return m_data.get(); }
    std::size_t getByteCount() const noexcept { return m_byteCount; }

private:
    std::unique_ptr<std::byte[]> m_data;
    std::size_t m_byteCount;
};

using CBufferRef = CSharedObjectRef<CBuffer>;

} // namespace zeltrix
