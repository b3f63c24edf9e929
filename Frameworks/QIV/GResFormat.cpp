/*
 * Holds one resource record: the constructor duplicates the name onto the heap and the destructor
 * frees it, while the data pointer is stored as given and never freed here, so those bytes must
 * outlive their use.
 */
#include "QIV/GResFormat.h"

#include <cstdlib>
#include <cstring>

namespace QIV {

namespace {

// Shared by all nameless records and recognised by address, so it must never reach free.
char kEmptyName[1] = { 0 };

char* copyName(const char* name)
{
    if (!name || !*name)
        return kEmptyName;
    // Counts the terminator: "abc" needs 4 bytes, and memcpy then brings the zero along.
    size_t length = std::strlen(name) + 1;
    char* copy = static_cast<char*>(std::malloc(length));
    // Out of memory while the library loads: the record keeps an empty name and is never found.
    if (!copy)
        return kEmptyName;
    std::memcpy(copy, name, length);
    return copy;
}

} // namespace

GResFormat::GResFormat()
    : GResFormat(0, 0, 0, nullptr, 0, 0, nullptr)
{
}

GResFormat::GResFormat(
    uint32_t type, uint32_t subtype, int32_t id, const char* name, uint32_t crc, uint32_t size, const uint8_t* data)
    : m_type(type)
    , m_subtype(subtype)
    , m_id(id)
    , m_name(copyName(name))
    , m_crc(crc)
    , m_size(size)
    , m_data(data)
{
}

GResFormat::~GResFormat()
{
    if (m_name != kEmptyName)
        std::free(m_name);
}

uint32_t GResFormat::GetType() const { return m_type; }
uint32_t GResFormat::GetSubType() const { return m_subtype; }
int32_t GResFormat::GetID() const { return m_id; }
const char* GResFormat::GetName() const { return m_name; }
uint32_t GResFormat::GetCRC() const { return m_crc; }
uint32_t GResFormat::GetSize() const { return m_size; }
const uint8_t* GResFormat::GetData() const { return m_data; }

// Being noexcept, a null return makes the new expression yield null without running the
// constructor, so callers must check.
void* GResFormat::operator new(std::size_t size) noexcept { return std::malloc(size); }
void GResFormat::operator delete(void* memory) noexcept { std::free(memory); }

} // namespace QIV
