/*
 * Turns the name field's text, the song's name and the playhead into what a recording window may
 * do. Names pass through destinationPath, whose empty result means no file can have that name, and
 * canRecord relies on that. No state is kept between calls, so file checks reflect the disk at the
 * moment of asking.
 */
#include "Verdanel/Recording/RecordingWindowRules.h"

#include <cmath>

#include <unistd.h>

#include <filesystem>

#include "Foundation/ThreadKind.h"
#include "Verdanel/Recording/RecordingTexts.h"

namespace recordingwindow {

namespace {

// The length of the UTF-8 sequence a lead byte starts (1 for a stray continuation byte).
std::size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

EditedName editedName(const std::string& text)
{
    MAIN_THREAD;
    EditedName edited;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // A sequence broken off at the end of the text is held to the bytes left: a last byte 0xE2
        // counts as 1, not 3.
        const std::size_t length = std::min(sequenceLength(lead), text.size() - i);
        // The whole sequence is tested before it is added: with 249 bytes kept, a two-byte
        // character would make 251, so it is dropped whole.
        if (edited.text.size() + length > kMaximumNameBytes) {
            edited.cut = true;
            break;
        }
        if (lead < 0x20 || lead == 0x7F) {
            edited.cut = true;
        } else if (lead == '/') {
            edited.text += '-';
            edited.cut = true;
        } else {
            edited.text.append(text, i, length);
        }
        i += length;
    }
    return edited;
}

std::string destinationPath(const std::string& folder, const std::string& name)
{
    MAIN_THREAD;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return {};
    return (std::filesystem::path(folder) / (name + ".aiff")).string();
}

std::string sessionFileName(const std::string& folder, const std::string& documentName)
{
    MAIN_THREAD;
    const std::string stem = std::filesystem::path(documentName).stem().string();
    const std::string base = editedName(recordingtexts::filled("RecordingFmt", stem)).text;
    std::error_code error;
    for (long n = 1;; ++n) {
        const std::string name = base + " " + std::to_string(n);
        const std::string path = destinationPath(folder, name);
        // With an error code, exists does not throw and answers false on failure, so an unreadable
        // folder ends the search.
        if (path.empty() || !std::filesystem::exists(path, error))
            return name;
    }
}

bool isWritableFolder(const std::string& folder)
{
    MAIN_THREAD;
    std::error_code error;
    return !folder.empty() && std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK) == 0;
}

bool canRecord(const std::string& folder, const std::string& name, bool hasInput)
{
    MAIN_THREAD;
    return hasInput && !destinationPath(folder, name).empty() && isWritableFolder(folder);
}

double singleTakeStartBeat(double playhead, double patternAudibleDuration, bool loopTransport)
{
    MAIN_THREAD;
    // The engine cannot place the song before its start: a recording from there could never begin.
    if (!(playhead >= 0.0) || !std::isfinite(playhead))
        return 0.0;
    // In a pattern of 16 beats, 15.5 goes back to 0 and 15.4 stays. A duration of 0 means no known
    // length and turns the test off.
    if (loopTransport && patternAudibleDuration != 0.0 && playhead + 0.5 >= patternAudibleDuration)
        return 0.0;
    return playhead;
}

} // namespace recordingwindow
