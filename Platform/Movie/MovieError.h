#pragma once
// A failure of the movie layer, with the kind a caller maps to its own codes.
#include <stdexcept>
#include <string>

namespace movie {

class MovieError : public std::runtime_error {
public:
    enum class Kind {
        kUnreadable, // missing, not permitted, not a file
        kDamaged, // not a movie we can read, or cut short
        kUnsupported, // a kind or a stream the operation does not take
        kWriteFailed, // the output could not be written (full disk, I/O error)
        kCancelled, // the caller's cancel callback asked to stop
    };

    MovieError(Kind kind, const std::string& message)
        : std::runtime_error(message)
        , m_kind(kind)
    {
    }

    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

} // namespace movie
