#pragma once
// What the browser's tests share: a host that keeps its documents and their browsers, a record of
// what the browser's window was told to show, and loop files of clicks with chosen tags.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Document/LoopModel.h"
#include "Foundation/Ref.h"
#include "Foundation/UndoManager.h"
#include "Verdanel/Files/FileBrowser.h"
#include "Verdanel/Files/FileBrowserView.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Tests/BrowserLoopFiles.h"
#include "Verdanel/Tests/TestLoopHost.h"

namespace browsertest {

// The test host of the recording tests, installed while it lives, which also keeps the documents
// it opens with their undo managers and browsers.
class TestHost : public recordingtest::TestLoopHost {
public:
    TestHost();
    ~TestHost() override;

    // A new document, made current.
    recordingtest::TestHostDocument& openDocument();
    // Adds a document made by the test and makes it current.
    void adoptDocument(std::unique_ptr<recordingtest::TestHostDocument> document);
    // A browser of the per-document arrangement, made for the document and kept with it.
    FileBrowser& makeBrowserFor(recordingtest::TestHostDocument& document);
    // Lets go of the documents' browsers.
    void closeBrowsers();

private:
    std::vector<std::unique_ptr<recordingtest::TestHostDocument>> m_documents;
    std::vector<foundation::Ref<foundation::UndoManager>> m_undoManagers;
    std::vector<foundation::Ref<FileBrowser>> m_browsers;
};

// The movie view as the record keeps it.
class RecordedMovieView : public MovieViewControls {
public:
    VideoSource* source = nullptr;
    bool playing = false;
    bool muted = false;
    float volume = 1.0f;
    int rewinds = 0;
    bool pretendMovie = false;

    bool hasMovie() const override { return source != nullptr || pretendMovie; }
    void gotoBeginning() override { ++rewinds; }
    void start() override { playing = hasMovie(); }
    void stop() override { playing = false; }
    bool isMuted() const override { return muted; }
    void setMuted(bool mute) override { muted = mute; }
    void setVolume(float value) override { volume = value; }
};

// A window that keeps what it was told; selecting a tab runs the browser's tab switch as the
// tab view would.
class RecordedBrowserView : public FileBrowserView {
public:
    explicit RecordedBrowserView(FileBrowser& browser)
        : m_browser(browser)
    {
    }

    // What the record holds, for the tests to look at and to set.
    std::string tab = FileBrowser::kComputerTab;
    std::string paneHolder; // empty: out of every holder
    InfoView shown = InfoView::kSmallLoop;
    std::map<InfoView, float> heights { { InfoView::kSmallLoop, 60.0f }, { InfoView::kBigLoop, 200.0f },
        { InfoView::kBigMovie, 200.0f } };
    float pane = 90.0f;
    int disclosure = 0;
    LoopFileInformation loopTexts;
    MovieFileInformation movieTexts;
    std::string location, locationTooltip;
    AudioSource* waveformSource = nullptr;
    std::string waveformPath;
    bool startEnabled = false, stopEnabled = false;
    float gainMinimum = 0.0f, gainMaximum = 1.0f, gain = 0.0f, gainDefault = -1.0f;
    std::string gainText;
    int mute = 0;
    RecordedMovieView movie;
    bool hasMovieHolder = true;
    std::optional<foundation::Rect> savedFrame;
    foundation::Rect visible { 0.0f, 22.0f, 1280.0f, 1002.0f };
    foundation::Rect frame { 100.0f, 100.0f, 300.0f, 500.0f };
    int tabSwitches = 0;

    std::string selectedTabIdentifier() const override { return tab; }
    void selectTab(const std::string& identifier) override;
    void removePaneFromHolder() override { paneHolder.clear(); }
    void putPaneIntoHolder(const std::string& identifier) override { paneHolder = identifier; }
    InfoView infoViewInPlaceholder() const override { return shown; }
    void swapInfoView(InfoView incoming) override { shown = incoming; }
    float infoViewHeight(InfoView view) const override { return heights.at(view); }
    float paneHeight() const override { return pane; }
    void setPaneHeight(float height) override { pane = height; }
    int disclosureState() const override { return disclosure; }
    void setDisclosureState(int state) override { disclosure = state; }
    void redisplaySelectedTab() override { }
    void showLoopInformation(const LoopFileInformation& information) override;
    void showMovieInformation(const MovieFileInformation& information) override { movieTexts = information; }
    void showLocation(const std::string& text, const std::string& tooltip) override
    {
        location = text;
        locationTooltip = tooltip;
    }
    void showWaveform(AudioSource* source, const std::string& path) override
    {
        waveformSource = source;
        waveformPath = path;
    }
    void setPreviewButtonEnabled(Button button, bool enabled) override
    {
        (button == Button::kStart ? startEnabled : stopEnabled) = enabled;
    }
    bool isPreviewButtonEnabled(Button button) const override
    {
        return button == Button::kStart ? startEnabled : stopEnabled;
    }
    void setGainRange(float minimum, float maximum) override
    {
        gainMinimum = minimum;
        gainMaximum = maximum;
    }
    float gainPosition() const override { return gain; }
    void setGainPosition(float position) override { gain = position; }
    float setGainDefault(float position) override { return gainDefault = position; }
    void setGainText(const std::string& text) override { gainText = text; }
    int muteState() const override { return mute; }
    void setMuteState(int state) override { mute = state; }
    MovieViewControls* movieView() override { return hasMovieHolder ? &movie : nullptr; }
    void setMovieSource(VideoSource* source) override { movie.source = source; }
    VideoSource* movieSource() const override { return movie.source; }
    bool restoreFrame(const std::string&) override { return savedFrame.has_value() && (frame = *savedFrame, true); }
    void saveFrame(const std::string&) override { savedFrame = frame; }
    foundation::Rect firstScreenVisibleFrame() const override { return visible; }
    foundation::Rect windowFrame() const override { return frame; }
    void setWindowFrame(const foundation::Rect& newFrame) override { frame = newFrame; }
    void showWindow() override { }

    // The texts shown once the empty pane was asked for: every one "-".
    bool showsEmptyTexts() const;

private:
    FileBrowser& m_browser;
};

// Every browser made while it lives gets a RecordedBrowserView; the browsers' window factory comes
// back afterwards. The shared browser is ended with it.
class RecordedViews {
public:
    RecordedViews();
    ~RecordedViews();

    static RecordedBrowserView& of(FileBrowser& browser);
};

// Clears what the browser keeps in the user defaults.
void forgetBrowserDefaults();

} // namespace browsertest
