#pragma once
// Reads values of any trivially copyable type from a fuzzer's input in turn;
// past the end of the input the missing bytes read as zero.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzsupport {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool empty() const { return m_offset >= m_size; }
    template <class T> T read()
    {
        T value {};
        const std::size_t count = m_size - m_offset < sizeof(T) ? m_size - m_offset : sizeof(T);
        std::memcpy(&value, m_data + m_offset, count);
        m_offset += count;
        return value;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

} // namespace fuzzsupport
