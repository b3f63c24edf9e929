#pragma once
// What the loop browser's window shows, as its presenter (FileBrowser) drives it: the three tabs,
// the file information pane that moves between their holders, the pane's three information views,
// the preview transport, the movie view and the window's place. The window implements it with
// widgets (FileBrowserWindow); tests with a record of what was shown.
#include <string>

#include "Foundation/Rect.h"
#include "Verdanel/Files/FileInfoController.h"

class AudioSource;
class VideoSource;

// The movie view of the pane, as the preview plays it.
class MovieViewControls {
public:
    virtual ~MovieViewControls() = default;

    virtual bool hasMovie() const = 0;
    virtual void gotoBeginning() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;
    // 0 silent to 1 full.
    virtual void setVolume(float volume) = 0;
};

// The texts of the expanded movie view.
struct MovieFileInformation {
    std::string type;
    std::string size;
    std::string created;
    std::string modified;
    std::string height;
    std::string width;
    std::string frameRate;
};

class FileBrowserView {
public:
    // The views that can sit in the pane's placeholder, one at a time.
    enum class InfoView { kSmallLoop, kBigLoop, kBigMovie };
    enum class Button { kStart, kStop };

    virtual ~FileBrowserView() = default;

    // Tabs. Selecting another tab has the presenter run its tab switch.
    virtual std::string selectedTabIdentifier() const = 0;
    virtual void selectTab(const std::string& identifier) = 0;

    // The pane: out of every holder, or in the holder of a tab.
    virtual void removePaneFromHolder() = 0;
    virtual void putPaneIntoHolder(const std::string& tabIdentifier) = 0;
    virtual InfoView infoViewInPlaceholder() const = 0;
    // The incoming view takes the placeholder's width and its own height, in place of the one there.
    virtual void swapInfoView(InfoView incoming) = 0;
    virtual float infoViewHeight(InfoView view) const = 0;
    virtual float paneHeight() const = 0;
    // The holders of the three tabs take the pane's new height; the tabs' other views give way.
    virtual void setPaneHeight(float height) = 0;
    virtual int disclosureState() const = 0;
    virtual void setDisclosureState(int state) = 0;
    virtual void redisplaySelectedTab() = 0;

    // The pane's texts: the collapsed and expanded loop texts (an empty length header keeps the
    // header's text), the movie texts, the location with its tooltip (empty: none).
    virtual void showLoopInformation(const LoopFileInformation& information) = 0;
    virtual void showMovieInformation(const MovieFileInformation& information) = 0;
    virtual void showLocation(const std::string& text, const std::string& tooltip) = 0;
    // The waveform of the source, draggable as the file at the path; none clears both.
    virtual void showWaveform(AudioSource* source, const std::string& path) = 0;

    // The transport.
    virtual void setPreviewButtonEnabled(Button button, bool enabled) = 0;
    virtual bool isPreviewButtonEnabled(Button button) const = 0;
    virtual void setGainRange(float minimum, float maximum) = 0;
    virtual float gainPosition() const = 0;
    virtual void setGainPosition(float position) = 0;
    // Makes the position what a double click restores; answers the position the slider took.
    virtual float setGainDefault(float position) = 0;
    virtual void setGainText(const std::string& text) = 0;
    virtual int muteState() const = 0;
    virtual void setMuteState(int state) = 0;

    // The movie holder: null when the window has none.
    virtual MovieViewControls* movieView() = 0;
    // Fits the movie view to the source and shows it; none empties the movie view.
    virtual void setMovieSource(VideoSource* source) = 0;
    virtual VideoSource* movieSource() const = 0;

    // The window, in screen coordinates with y growing downward.
    virtual bool restoreFrame(const std::string& name) = 0;
    virtual void saveFrame(const std::string& name) = 0;
    virtual foundation::Rect firstScreenVisibleFrame() const = 0;
    virtual foundation::Rect windowFrame() const = 0;
    virtual void setWindowFrame(const foundation::Rect& frame) = 0;
    virtual void showWindow() = 0;
};
