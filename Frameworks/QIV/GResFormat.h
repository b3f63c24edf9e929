#pragma once

#include <cstddef>
#include <cstdint>

namespace QIV {

// One resource of the table: kind, encoding, name, check value and the encoded bytes.
// Instances live as long as the library; everything is read-only after construction.
class GResFormat {
public:
    GResFormat();
    GResFormat(uint32_t type, uint32_t subtype, int32_t id, const char* name, uint32_t crc, uint32_t size,
        const uint8_t* data);
    virtual ~GResFormat();

    GResFormat(const GResFormat&) = delete;
    GResFormat& operator=(const GResFormat&) = delete;

    virtual uint32_t GetType() const;
    virtual uint32_t GetSubType() const;
    virtual int32_t GetID() const;
    virtual const char* GetName() const;
    virtual uint32_t GetCRC() const;
    virtual uint32_t GetSize() const;
    virtual const uint8_t* GetData() const;

    // Allocation goes through the C library so the table needs no C++ runtime library.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* memory) noexcept;

private:
    uint32_t m_type;
    uint32_t m_subtype;
    int32_t m_id;
    char* m_name;
    uint32_t m_crc;
    uint32_t m_size;
    const uint8_t* m_data;
};

} // namespace QIV
