/*
 * Converts between absolute paths and file URLs one byte at a time, with no regard to character
 * encoding. Reading checks the scheme and host first, then decodes up to a query or fragment.
 */
#include "UI/FileURL.h"

#include <cctype>

namespace ui {

namespace {

// Takes an unsigned char because isalnum is undefined for negative values.
bool isPlain(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string FileURL::fromPath(std::string_view absolutePath)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : absolutePath) {
        const auto byte = static_cast<unsigned char>(c);
        if (isPlain(byte)) {
            url += c;
        } else {
            // The high four bits come first: a space, 0x20, becomes %20.
            url += '%';
            url += digits[byte >> 4];
            url += digits[byte & 0xF];
        }
    }
    return url;
}

std::optional<std::string> FileURL::toPath(std::string_view url)
{
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size())
        return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost")
        return std::nullopt;
    rest = rest.substr(slash);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            // Both hex digits must be there: in "/a%4" i is 2 and the size 4, so the text is
            // refused.
            if (i + 2 >= rest.size())
                return std::nullopt;
            const int high = hexValue(rest[i + 1]);
            const int low = hexValue(rest[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (rest[i] == '?' || rest[i] == '#') {
            // A bare ? or # ends the path; fromPath writes those bytes as %3F and %23, so they
            // survive in names.
            break;
        } else {
            path += rest[i];
        }
    }
    return path;
}

} // namespace ui
