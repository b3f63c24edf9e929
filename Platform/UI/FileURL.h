#pragma once
// File URLs of local paths, byte for byte: every byte of a path that is not a plain URL
// character is percent-encoded, so names with spaces, quotes and any other bytes survive the
// trip.
#include <optional>
#include <string>
#include <string_view>

namespace ui {

class FileURL {
public:
    // "file:///..." of an absolute path.
    static std::string fromPath(std::string_view absolutePath);
    // The local path of a "file:" URL (no host or "localhost"); none for other URLs.
    static std::optional<std::string> toPath(std::string_view url);
};

} // namespace ui
