#pragma once
// A keyword of the loop index: its name, as the index stores it, held as a zero-terminated byte
// text at the start of the key so that callers may read it as a C string. Keys are ordered and
// compared by their bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace loop {

struct SearchKey {
    // Tag texts hold at most 49 bytes; the rest leaves room for longer names of other sources.
    static constexpr std::size_t kNameSize = 64;

    char mName[kNameSize] = {};

    SearchKey() = default;
    // Longer names are cut at a character boundary, so that the kept bytes stay valid UTF-8
    // when the name was.
    explicit SearchKey(std::string_view name) { setName(name); }

    void setName(std::string_view name)
    {
        std::size_t length = std::min(name.size(), kNameSize - 1);
        if (length < name.size())
            while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
                --length;
        std::memset(mName, 0, kNameSize);
        if (length > 0)
            std::memcpy(mName, name.data(), length);
    }
    const char* getName() const { return mName; }
    std::string_view name() const { return std::string_view(mName, ::strnlen(mName, kNameSize)); }
    bool isEmpty() const { return mName[0] == 0; }

    friend bool operator==(const SearchKey& a, const SearchKey& b) { return a.name() == b.name(); }
    friend bool operator<(const SearchKey& a, const SearchKey& b) { return a.name() < b.name(); }
};

// A keyword with its place in the keyword vocabulary.
struct SearchKeyInfo {
    enum : std::int32_t {
        kNoCategory = 0,
        kInstrument = 1,
        kSubInstrument = 2, // mParent is its instrument
        kGenre = 3,
        kDescriptor = 4,
    };

    SearchKey mKey;
    std::int32_t mCategory = kNoCategory;
    SearchKey mParent; // empty without a parent

    SearchKeyInfo() = default;
    SearchKeyInfo(const SearchKey& key, std::int32_t category, const SearchKey& parent = {})
        : mKey(key)
        , mCategory(category)
        , mParent(parent)
    {
    }

    // Infos are the same keyword when their keys are; the order is the keys' order.
    friend bool operator==(const SearchKeyInfo& a, const SearchKeyInfo& b) { return a.mKey == b.mKey; }
    friend bool operator<(const SearchKeyInfo& a, const SearchKeyInfo& b) { return a.mKey < b.mKey; }
};

} // namespace loop
