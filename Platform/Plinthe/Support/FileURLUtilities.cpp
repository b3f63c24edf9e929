/*
 * Converts between paths and "file:" URLs and derives display text from a URL. Failure is an empty
 * path, not an exception, so callers can fall back to the URL itself.
 */
#include "Plinthe/Support/FileURLUtilities.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "Zeltrix/CException.h"
#include "Zeltrix/CURL.h"

namespace loop {

std::string fileURLOfPath(const std::filesystem::path& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : std::filesystem::absolute(path).string()) {
        // strchr also finds the terminating null, so a zero byte is excluded first.
        if (std::isalnum(c) || (c != 0 && std::strchr("/-._~!$&'()*+,;=:@", c)))
            url += char(c);
        else {
            // Escapes go byte by byte: a space (0x20) becomes "%20", and a two-byte UTF-8
            // character becomes two escapes.
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

bool isFileURL(const std::string& url) { return url.size() >= 5 && strncasecmp(url.c_str(), "file:", 5) == 0; }

std::string fileURLToPath(const std::string& url)
{
    if (!isFileURL(url))
        return {};
    try {
        return zeltrix::CURL(url).getPath();
    } catch (const zeltrix::CException&) {
        return {};
    }
}

std::string fileStringOfURL(const std::string& url, int style)
{
    const std::string path = fileURLToPath(url);
    std::string text = path.empty() ? url : path;
    if (style != 0)
        return text;
    // Trailing slashes go first, so "/Music/Loops/" gives "Loops" and not an empty name.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

} // namespace loop
