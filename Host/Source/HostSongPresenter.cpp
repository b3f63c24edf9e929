/*
 * Turns the song into lines of text for a window, carries out a choice of row or a drop of files,
 * and calls one change handler after effects change, after an undo or redo, and after its own
 * actions. Row numbers here are one higher than the song's own, because 0 stands for the master
 * row. The song is read afresh from the document at each call; the only result kept between calls
 * is the last activation failure. A drop can fail in two ways: a wrong target raises, while files
 * the document refuses come back as a Failure value.
 */
#include "Host/HostSongPresenter.h"

#include <algorithm>
#include <filesystem>

#include "Document/AudioSection.h"
#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/RowInstance.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ThreadKind.h"
#include "Foundation/UndoManager.h"
#include "Host/HostNotifications.h"
#include "Host/HostSong.h"
#include "Plinthe/Support/LocalizedString.h"
#include "UI/Application/ActionBoundary.h"
#include "Zeltrix/CException.h"

HostSongPresenter::HostSongPresenter(HostSong* document)
    : m_document(document)
{
    auto& center = foundation::NotificationCenter::defaultCenter();
    // One handler serves all three notifications: changed() passes no detail on, and whoever
    // listens reads the rows again.
    auto follow = [this](const foundation::Notification&) { changed(); };
    for (const char* name : { HostDidChangeEffectsNotification, foundation::UndoManager::kDidUndoChangeNotification,
             foundation::UndoManager::kDidRedoChangeNotification })
        m_observers.push_back(center.addObserver(name, {}, follow));
}

HostSongPresenter::~HostSongPresenter()
{
    // The handlers hold this pointer, so they must be gone before the presenter is; a later post
    // would otherwise call into a destroyed object.
    for (foundation::ObserverToken& observer : m_observers)
        observer.remove();
}

void HostSongPresenter::changed()
{
    // The handler is empty until setChangeHandler() is called, and calling an empty std::function
    // throws.
    if (m_changeHandler)
        m_changeHandler();
}

LoopRow* HostSongPresenter::rowAt(int index) const
{
    MAIN_THREAD;
    LoopModel* song = m_document->model();
    if (index == 0)
        return song->masterRow();
    // Row 3 is the song's row 2. The sign is tested before the cast, since -1 would otherwise wrap
    // round to a huge unsigned index.
    return index > 0 ? song->rowAtIndex(std::uint32_t(index - 1)) : nullptr;
}

std::vector<HostSongPresenter::Row> HostSongPresenter::rows() const
{
    MAIN_THREAD;
    std::vector<Row> rows;
    LoopModel* song = m_document->model();
    // The bound is inclusive because the master row takes a place of its own: a song with 3 rows
    // runs from 0 to 3.
    for (int i = 0; i <= int(song->numberOfRows()); ++i) {
        LoopRow* row = rowAt(i);
        if (!row)
            continue;
        Row shown { i == 0 ? LocalizedString::forKey("Master Effects") : row->name(), {}, {} };
        for (std::uint32_t e = 0; e < row->numberOfEffects(); ++e)
            shown.effects += (e ? ", " : "") + row->effectAtIndex(e)->name();
        // The master row has no instance in a pattern, so its loops stay empty, as they do for
        // every row when no pattern is chosen. Objects that are not audio sections are passed
        // over; the comma therefore depends on the text gathered so far, not on the object's
        // index.
        if (LoopPattern* pattern = m_document->selectedPattern(); pattern && i > 0)
            if (RowInstance* instance = pattern->rowInstanceAtIndex(std::uint32_t(i - 1)))
                for (std::uint32_t o = 0; o < instance->numberOfObjects(); ++o)
                    if (auto* section = dynamic_cast<AudioSection*>(instance->objectAtIndex(o)))
                        shown.loops += (shown.loops.empty() ? "" : ", ") + section->toolTip();
        rows.push_back(std::move(shown));
    }
    return rows;
}

int HostSongPresenter::chosenRow() const
{
    MAIN_THREAD;
    LoopModel* song = m_document->model();
    LoopRow* selected = song->firstSelectedRow();
    return selected ? int(song->indexOfRow(selected)) + 1 : 0;
}

std::optional<ui::ActionBoundary::Failure> HostSongPresenter::dropFiles(
    int index, const std::vector<std::string>& paths)
{
    MAIN_THREAD;
    if (paths.empty())
        return std::nullopt;
    // Row 0 is turned into null on purpose: rowAt(0) would answer the master row, and the drop
    // would get past the refusal below.
    LoopRow* row = index > 0 ? rowAt(index) : nullptr;
    if (!row) {
        // Only a track takes loops: a drop anywhere else is refused, naming what was dropped.
        const ui::ActionSubject subject(paths.front());
        // Two files are both named; with three, the text is the first name followed by "and 2
        // other files".
        std::string named = "\u201c" + std::filesystem::path(paths.front()).filename().string() + "\u201d";
        if (paths.size() == 2)
            named += " and \u201c" + std::filesystem::path(paths.back()).filename().string() + "\u201d";
        else if (paths.size() > 2)
            named += " and " + std::to_string(paths.size() - 1) + " other files";
        const std::string where = index == 0
            ? "on " + LocalizedString::forKey("Master Effects") + ", which takes no loops"
            : "outside the tracks";
        throw zeltrix::CException(zeltrix::CException::kGeneric,
            "%s %s dropped %s: drop %s on a track to place %s at the playhead", named.c_str(),
            paths.size() == 1 ? "was" : "were", where.c_str(), paths.size() == 1 ? "it" : "them",
            paths.size() == 1 ? "it" : "them");
    }
    // A playhead before the song's start places the files at beat 0.
    const std::vector<std::pair<std::string, std::string>> refused
        = m_document->performAddDroppedFiles(paths, row, std::max(0.0, m_document->playhead()));
    if (!refused.empty()) {
        ui::ActionBoundary::Failure failure;
        failure.action = paths.size() == 1 ? "Add Loop" : "Add Loops";
        failure.path = refused.front().first;
        if (refused.size() == 1) {
            failure.title = "\u201c" + std::filesystem::path(failure.path).filename().string()
                + "\u201d cannot be placed in the song";
            failure.reason = refused.front().second;
        } else {
            // With 3 files dropped, 3 refused reads "The 3 dropped files", and 2 refused reads "2
            // of the 3 dropped files".
            failure.title = (refused.size() == paths.size() ? "The " : "") + std::to_string(refused.size())
                + (refused.size() == paths.size() ? "" : " of the " + std::to_string(paths.size()))
                + " dropped files cannot be placed in the song";
            failure.reason = "Each is named below with what stands in its way.";
            failure.files = refused;
        }
        // A drop places all its files or none: the usable ones too wait for the next drop.
        if (paths.size() > 1)
            failure.outcome = "None of the " + std::to_string(paths.size()) + " dropped files was placed.";
        // Nothing was placed, so neither the notification nor the change handler runs.
        return failure;
    }
    // This presenter does not observe the notification it posts here, so its own handler needs the
    // separate call to changed().
    foundation::NotificationCenter::defaultCenter().post(HostDidChooseRowNotification, m_document->model());
    changed();
    return std::nullopt;
}

void HostSongPresenter::chooseRow(int index)
{
    MAIN_THREAD;
    LoopModel* song = m_document->model();
    // Clearing comes first so that one row at most is selected afterwards. An index without a row
    // leaves the selection empty, which chosenRow() reports as the master row.
    song->deselectAllRows();
    if (index > 0)
        if (LoopRow* row = rowAt(index))
            row->setSelected(true);
    foundation::NotificationCenter::defaultCenter().post(HostDidChooseRowNotification, song);
    changed();
}

std::optional<ui::ActionBoundary::Failure> HostSongPresenter::songBecameKey()
{
    MAIN_THREAD;
    std::optional<ui::ActionBoundary::Failure> failure
        = ui::ActionBoundary::attempt("Choose Song", [this] { m_document->becomeKey(); });
    // Only path and reason are compared. Failure A, A, B, A is told, kept quiet, told and told
    // again, because only the latest one is remembered.
    const bool toldAlready = failure && m_toldActivationFailure && failure->path == m_toldActivationFailure->path
        && failure->reason == m_toldActivationFailure->reason;
    // Stored after the comparison, which needs the previous value. A success stores an empty
    // value, so the same failure is told again if it returns later.
    m_toldActivationFailure = failure;
    return toldAlready ? std::nullopt : failure;
}
