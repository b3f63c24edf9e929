/*
 * Turns a file URL or a plain path into an absolute path plus a directory flag, and writes the
 * pair back as a file URL. Both constructors refuse empty text and NUL characters before handing
 * over to setPath, which puts the path in its stored form. Percent escapes exist only in the URL
 * form: they are decoded on the way in and made again by getURLString.
 */
#include "Zeltrix/CURL.h"

#include <cctype>
#include <filesystem>

#include "Zeltrix/CException.h"

namespace zeltrix {
namespace {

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

std::string percentDecoded(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Both digits must lie inside the text, so an escape cut short, such as "%4" at the end,
        // counts as bad. "%41" gives 4 * 16 + 1 = 65, the letter A.
        int high = i + 2 < in.size() ? hexValue(in[i + 1]) : -1;
        int low = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
        if (high < 0 || low < 0)
            throw CParamException("CURL: bad escape in \"%.*s\"", int(in.size()), in.data());
        // The constructor's own search sees only raw NULs; "%00" turns into one here.
        if (high == 0 && low == 0)
            throw CParamException("CURL: a path cannot hold a NUL character");
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Length of a leading "scheme:" (RFC 3986), or 0 when the text has none.
std::size_t schemeLength(std::string_view text)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ':')
            return i;
        // A character such as '/' before any colon rules out a scheme, so "dir/a:b" is taken as a
        // path.
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

CURL::CURL(std::string_view url)
{
    if (url.empty())
        throw CParamException("CURL: empty URL");
    if (url.find('\0') != std::string_view::npos)
        throw CParamException("CURL: a path cannot hold a NUL character");
    // Text without a scheme is a literal path: '%', '?' and '#' stay as they are. A relative name
    // such as "a:b" does not come this way, since it reads as scheme "a" and is refused below.
    if (url.front() == '/' || schemeLength(url) == 0) {
        setPath(std::string(url), url.back() == '/');
        return;
    }
    std::size_t scheme = schemeLength(url);
    if (!equalsIgnoringCase(url.substr(0, scheme), "file"))
        throw CParamException("CURL: \"%.*s\" is not a file URL", int(url.size()), url.data());
    std::string_view rest = url.substr(scheme + 1);
    // The query and fragment are cut off before decoding, so an escaped "%3F" survives as a '?' in
    // the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t slash = rest.find('/');
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equalsIgnoringCase(host, "localhost"))
            throw CParamException("CURL: \"%.*s\" names another machine", int(url.size()), url.data());
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (!rest.starts_with('/'))
        throw CParamException("CURL: \"%.*s\" has no absolute path", int(url.size()), url.data());
    setPath(percentDecoded(rest), rest.back() == '/');
}

CURL::CURL(const CString& path, int pathStyle, bool isDirectory)
{
    if (pathStyle != kPOSIXPathStyle)
        throw CParamException("CURL: unsupported path style %d", pathStyle);
    if (path.isEmpty())
        throw CParamException("CURL: empty path");
    if (path.getStringRef().find('\0') != std::string::npos)
        throw CParamException("CURL: a path cannot hold a NUL character");
    setPath(path.getStringRef(), isDirectory);
}

// path must not be empty, which both constructors ensure. A relative path is resolved against the
// working directory at this moment, so later changes of directory do not affect it.
void CURL::setPath(std::string path, bool isDirectory)
{
    if (path.front() != '/')
        path = std::filesystem::absolute(std::filesystem::path(path)).string();
    // The size check keeps the root "/" from being stripped to nothing.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    m_path = std::move(path);
    m_isDirectory = isDirectory;
}

std::string CURL::getURLString() const
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (char ch : m_path) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '/' || isUnreserved(c)) {
            out += ch;
        } else {
            // Works on single bytes, so a space becomes "%20" and the UTF-8 pair C3 A9 becomes
            // "%C3%A9".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    // Puts back the slash that setPath removed, so the directory flag survives a round trip. The
    // root already ends in one.
    if (m_isDirectory && m_path != "/")
        out += '/';
    return out;
}

} // namespace zeltrix
