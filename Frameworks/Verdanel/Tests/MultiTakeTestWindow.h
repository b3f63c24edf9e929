/*
 * Stands in for the real window so that a presenter can run without widgets: its overrides keep
 * what they are given in public fields, count it, or do nothing, and a test reads the fields back.
 * The presenter pointer starts null and has to be set by the test; until then a changed selection
 * goes unreported and the list of take names is empty. The presenter is called back on a change of
 * row made through selectTakeRow, not on a write to the row field.
 */
#pragma once
// The multi-take window as its presenter sees it, for the presenter's tests: the timeline's
// playhead is the test's to move, the take list selects like a table (a changed selection tells
// the presenter), and what the window is asked to show is written down.
#include <optional>
#include <string>
#include <vector>

#include "Verdanel/Recording/MultiTakePresenter.h"

namespace recordingtest {

class MultiTakeTestWindow final : public MultiTakeWindowView {
public:
    MultiTakePresenter* presenter = nullptr;
    double playhead = 0.0;
    double playheadOffset = 0.0;
    double documentLoopStart = 0.0;
    bool usePreviewPlayhead = false;
    double previewLoopBeats = 0.0;
    bool timelinePlaying = false;
    SecondRange selectedRange;
    std::vector<std::pair<double, std::string>> markers;
    std::optional<std::size_t> row;
    int beeps = 0;
    std::vector<std::string> alerts;
    std::vector<std::pair<std::string, std::optional<std::string>>> savePanels;
    double pixelsPerBeat = 0.0;

    void beep() override { ++beeps; }
    void showAlert(const std::string& text) override { alerts.push_back(text); }
    void refresh() override { }
    double timelinePlayhead() override { return playhead; }
    void setTimelinePlayhead(double beats) override { playhead = beats; }
    void startTimelineTransport() override { timelinePlaying = true; }
    void stopTimelineTransport() override { timelinePlaying = false; }
    void setPlayheadOffset(double beats) override { playheadOffset = beats; }
    void setDocumentLoopStart(double beats) override { documentLoopStart = beats; }
    void setUsePreviewPlayhead(bool flag, double loopBeats) override
    {
        usePreviewPlayhead = flag;
        previewLoopBeats = loopBeats;
    }
    void selectRangeInSeconds(SecondRange range) override { selectedRange = range; }
    void clearTimelineSelection() override { selectedRange = {}; }
    void createMarker(double seconds, const std::string& title) override { markers.emplace_back(seconds, title); }
    void removeMarker(const std::string& title) override
    {
        // Takes out all markers with this title, not just the first; an unknown title changes
        // nothing.
        std::erase_if(markers, [&](const auto& marker) { return marker.second == title; });
    }
    void adaptHorizontalScroller() override { }
    void redrawTimeline() override { }
    void setHorizontalZoom(double pixels) override { pixelsPerBeat = pixels; }
    void reloadTakes() override
    {
        // A row past the end of the shortened list is dropped without telling the presenter.
        if (row && presenter && *row >= presenter->numberOfTakes())
            row.reset();
    }
    std::optional<std::size_t> selectedTakeRow() override { return row; }
    void selectTakeRow(std::size_t index) override
    {
        // An empty row equals no index, so a first selection is reported, while selecting the same
        // row again is not. That also ends the recursion if the presenter selects the row again
        // from its callback.
        if (row == index)
            return;
        // Stored before the callback, so that selectedTakeRow already answers with the new row.
        row = index;
        if (presenter)
            presenter->takeSelectionChanged();
    }
    void runSavePanel(const std::string& name, const std::optional<std::string>& folder) override
    {
        // Only noted: no chosen path goes back to the presenter from here.
        savePanels.emplace_back(name, folder);
    }
    // The take names as the table shows them.
    std::vector<std::string> takeNames() const
    {
        std::vector<std::string> names;
        for (std::size_t i = 0; presenter && i < presenter->numberOfTakes(); ++i)
            names.push_back(presenter->takeNameAt(i));
        return names;
    }
};

} // namespace recordingtest
