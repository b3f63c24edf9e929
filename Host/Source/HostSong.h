#pragma once
// What the song window's presenter asks of its song: the song's model and chosen pattern, the
// playhead, the placing of dropped files, and playing once its window is key. The host's
// document answers it; the presenter knows no more of the document than this.
#include <string>
#include <utility>
#include <vector>

class LoopModel;
class LoopPattern;
class LoopRow;

class HostSong {
public:
    virtual ~HostSong() = default;

    virtual LoopModel* model() const = 0;
    virtual LoopPattern* selectedPattern() const = 0;
    virtual double playhead() const = 0;
    // Sections of the sound files on the row, one after the other from the position in beats, as
    // one undoable edit. Answers the files that cannot be placed (gone, a folder, no sound file),
    // each with its reason as a sentence; then none is placed.
    virtual std::vector<std::pair<std::string, std::string>> performAddDroppedFiles(
        const std::vector<std::string>& paths, LoopRow* row, double beats)
        = 0;
    // Its window became key: it plays through the engine from now on; raises with the reason when it cannot.
    virtual void becomeKey() = 0;
};
