#pragma once
// The rules the recording windows share about the recording's file: the name field, the path
// it names in the destination folder, the name a new recording starts with, whether recording
// can start, and where a single take starts in the song. Main thread; no widgets.
#include <string>

namespace recordingwindow {

// The longest name the field keeps: with ".aiff" it must still be one file name (255 bytes).
constexpr std::size_t kMaximumNameBytes = 255 - 5;

struct EditedName {
    std::string text;
    bool cut = false; // the field was too long or held characters no file name may: beep
};
// The field's text as a file name: "/" becomes "-", control characters go, and a name longer
// than a file name may be is cut at a character boundary.
EditedName editedName(const std::string& text);

// The folder with "<name>.aiff" appended; empty when the name is no file name ("", ".", "..").
std::string destinationPath(const std::string& folder, const std::string& name);

// "<base> <n>" for the first n from 1 whose file does not exist in the folder; base is the
// song's document name, without its extension, in the "RecordingFmt" text.
std::string sessionFileName(const std::string& folder, const std::string& documentName);

// A name that makes a path, an input device and a writable folder.
bool canRecord(const std::string& folder, const std::string& name, bool hasInput);
bool isWritableFolder(const std::string& folder);

// Where a single take starts: with the loop transport on, not within the last half beat of a
// pattern of a known length or beyond it (then from 0); never before the song's start (a
// playhead the host shows before it, or none at all, starts it from 0).
double singleTakeStartBeat(double playhead, double patternAudibleDuration, bool loopTransport);

} // namespace recordingwindow
