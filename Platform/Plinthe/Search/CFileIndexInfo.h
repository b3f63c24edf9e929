#pragma once
// One file of a search result as the index holds it: its path and what sorting and showing it
// need.
#include <cstdint>
#include <string>
#include <utility>

namespace loop {

struct AdditionalFileInfo {
    float tempo = -1.0f; // beats per minute; negative for a one-shot, which has no beat grid
    std::int32_t rootNote = 0; // MIDI note of the root; 0 for none
    std::int32_t numberOfBeats = 0;
    bool numberOfBeatsDerived = false; // estimated from the audio: the file has no beat count
    bool transientsDerived = false; // the file has no slice points of its own
    bool searchTagsDerived = false; // the keywords come from the file's folders and name, not its tags
};

class CFileIndexInfo {
public:
    CFileIndexInfo() = default;
    // path: the file's path as the file system spells it (any bytes but NUL, not always UTF-8).
    CFileIndexInfo(std::string path, const AdditionalFileInfo& info)
        : m_path(std::move(path))
        , m_info(info)
    {
    }

    // The path's bytes, zero-terminated.
    const char* getFileName() const { return m_path.c_str(); }
    const std::string& getPath() const { return m_path; }
    const AdditionalFileInfo& getAdditionalInfo() const { return m_info; }

private:
    std::string m_path;
    AdditionalFileInfo m_info;
};

} // namespace loop
