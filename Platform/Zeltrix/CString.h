#pragma once
// Text held as UTF-8, made from bytes in one of the encodings the loop files
// and the stored songs use. Shared through CStringRef.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace zeltrix {

using TextEncoding = std::uint32_t;
inline constexpr TextEncoding kTextEncodingMacRoman = 0;
inline constexpr TextEncoding kTextEncodingUTF8 = 0x08000100;

class CString : public CSharedObject {
public:
    CString() = default;
    // NUL-terminated bytes; a null pointer gives the empty text. Throws
    // CParamException for an encoding other than UTF-8 or Mac Roman.
    CString(const char* bytes, TextEncoding encoding);
    CString(const void* bytes, std::size_t byteCount, TextEncoding encoding);
    // From the platform string (UTF-8). Malformed sequences become U+FFFD.
    explicit CString(std::string_view utf8);
    CString(const CString&) = default;
    CString& operator=(const CString&) = default;

    bool operator==(const CString& other) const noexcept { return m_text == other.m_text; }

    // NUL-terminated UTF-8 bytes, valid while the text is alive and unchanged.
    const char* getCharPtr() const noexcept { return m_text.c_str(); }
    // The platform string, owned by this text.
    const std::string& getStringRef() const noexcept { return m_text; }

    // Number of characters (Unicode code points).
    std::size_t length() const noexcept;
    bool isEmpty() const noexcept { return m_text.empty(); }

    // The text in the given encoding; nothing when a character has no form in
    // it (or the encoding is unknown), so a caller never stores a silent loss.
    std::optional<std::string> getBytes(TextEncoding encoding) const;

private:
    std::string m_text;
};

using CStringRef = CSharedObjectRef<CString>;

// A new shared text from the platform string.
CStringRef CSTR(std::string_view text);

} // namespace zeltrix
