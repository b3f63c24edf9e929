#pragma once
// An opened movie container: a file, or bytes in memory (for the fuzzer).
// Only local files are read and only movie formats are tried: a crafted file
// cannot make the demuxer open other files or the network, and probing is
// bounded so that a damaged file cannot keep it busy.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Movie/MovieInfo.h"

struct AVFormatContext;
struct AVIOContext;

namespace movie {

class MovieInput {
public:
    // Throws MovieError (kUnreadable, kDamaged).
    explicit MovieInput(const std::filesystem::path& path);
    MovieInput(const std::uint8_t* data, std::size_t size);
    ~MovieInput();
    MovieInput(const MovieInput&) = delete;
    MovieInput& operator=(const MovieInput&) = delete;

    AVFormatContext* context() const { return m_context; }
    MovieInfo info() const;

    // Once per process: FFmpeg reports nothing itself; our errors say what failed.
    static void quietLibraries();

private:
    struct Reader;
    void open(const char* url, const std::string& name);
    void close() noexcept;

    AVFormatContext* m_context = nullptr;
    AVIOContext* m_io = nullptr; // our reader of the file or of bytes in memory
    std::unique_ptr<Reader> m_reader;
};

// A message for an FFmpeg error code.
std::string describeError(int code);

// While one lives on a thread, the errors the libraries report on that thread are kept, to say why a call
// failed; every other message is dropped, as always.
class LibraryMessages {
public:
    LibraryMessages();
    ~LibraryMessages();
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

    // The errors reported since it was made, in order; empty without any.
    const std::string& text() const { return m_text; }
    void add(const std::string& message);

private:
    LibraryMessages* m_outer;
    std::string m_text;
};

} // namespace movie
