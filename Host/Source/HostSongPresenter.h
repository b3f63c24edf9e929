#pragma once
// The rules of the host's song window: the song's rows (the master row first) with the effects
// each one holds, which row is chosen, and the window's title. The window follows every change
// of the song's rows and effects through the change handler. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/ObserverToken.h"
#include "UI/Application/ActionBoundary.h"

class HostSong;
class LoopRow;

// Posted when the user chose another row of a song; object: the song's LoopModel.
inline constexpr const char* HostDidChooseRowNotification = "Host Did Choose Row";

class HostSongPresenter {
public:
    struct Row {
        std::string name;
        // The names of its effects, in order, separated by commas.
        std::string effects;
        // The file names of its loops in the chosen pattern, in order, separated by commas.
        std::string loops;
    };

    explicit HostSongPresenter(HostSong* document);
    ~HostSongPresenter();
    HostSongPresenter(const HostSongPresenter&) = delete;
    HostSongPresenter& operator=(const HostSongPresenter&) = delete;

    HostSong* document() const { return m_document; }
    void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }

    // Row 0 is the master row, row i > 0 the song's row i - 1.
    std::vector<Row> rows() const;
    LoopRow* rowAt(int index) const;
    // The song's first selected row, else the master row (0).
    int chosenRow() const;
    // Makes the row the song's only selected one; the master row clears the selection.
    void chooseRow(int index);
    // Places the dropped sound files on a track at the song's playhead, one after the other, and
    // answers nothing; or places none and answers the failure for the window to tell, naming
    // every file that cannot be placed (gone, a folder, no sound file) with its reason. Raises
    // naming the files for the master row and for no row (-1: outside the rows), which take no loops.
    std::optional<ui::ActionBoundary::Failure> dropFiles(int index, const std::vector<std::string>& paths);
    // The window became key: the song plays from now on. Answers the failure for the window to
    // tell, but only once: the same failure of the same file on a later activation is not told
    // again (each alert's OK makes the window key again) until an activation succeeds or fails otherwise.
    std::optional<ui::ActionBoundary::Failure> songBecameKey();

private:
    void changed();

    HostSong* m_document;
    std::function<void()> m_changeHandler;
    // The activation's failure told last; none once an activation succeeded.
    std::optional<ui::ActionBoundary::Failure> m_toldActivationFailure;
    std::vector<foundation::ObserverToken> m_observers;
};
