#pragma once
// The loop browser's window: the "Computer", "Favorites" and "Search" tabs, the file information
// pane below the selected tab's view (a disclosure button, the file's location and one of three
// information views: collapsed, an audio file's facts with its hint and waveform, a movie's facts
// with the movie), and the preview transport (play, stop, gain slider and text, mute). A thin
// view: FileBrowser decides everything, and every action of the window runs through the action
// boundary, which shows a failure as an alert. Escape leaves the window open.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QPointer>

#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"
#include "Verdanel/Files/FileBrowserView.h"

class DirectoryTables;
class DoubleClickableDrvSlider;
class DraggableImageView;
class FileBrowser;
class MovieHolder;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;
class SearchView;

class FileBrowserWindow : public FileBrowserView {
public:
    // Heights of the three information views.
    static constexpr int kSmallViewHeight = 40;
    static constexpr int kBigLoopViewHeight = 230;
    static constexpr int kBigMovieViewHeight = 230;

    explicit FileBrowserWindow(FileBrowser& browser);
    ~FileBrowserWindow() override;

    // The window, made with its widgets.
    QMainWindow* window() const;
    // The window's parts, for tests and the window program.
    QTabWidget& tabView() const { return *m_tabs; }
    QWidget& pane() const { return *m_pane; }
    QWidget& tabTopView(const std::string& identifier) const;
    QWidget& infoView(InfoView view) const { return *m_infoViews[int(view)]; }
    QPushButton& startButton() const { return *m_start; }
    QPushButton& stopButton() const { return *m_stop; }
    DoubleClickableDrvSlider& gainSlider() const { return *m_gainSlider; }
    QLabel& gainText() const { return *m_gainText; }
    QToolButton& muteButton() const { return *m_mute; }
    QToolButton& disclosureButton() const { return *m_disclosure; }
    QLineEdit& locationField() const { return *m_location; }
    DraggableImageView& waveformView() const { return *m_waveform; }
    MovieHolder& movieHolder() const { return *m_movieHolder; }
    DirectoryTables& directoryTables() const { return *m_directoryTables; }
    SearchView& searchView() const { return *m_searchView; }
    // A text of the pane by its name ("tempo", "smallTempo", "movieType", ...).
    QLabel* paneText(const char* name) const;

    std::string selectedTabIdentifier() const override;
    void selectTab(const std::string& identifier) override;
    void removePaneFromHolder() override;
    void putPaneIntoHolder(const std::string& tabIdentifier) override;
    InfoView infoViewInPlaceholder() const override { return m_shownInfoView; }
    void swapInfoView(InfoView incoming) override;
    float infoViewHeight(InfoView view) const override;
    float paneHeight() const override { return m_paneHeight; }
    void setPaneHeight(float height) override;
    int disclosureState() const override;
    void setDisclosureState(int state) override;
    void redisplaySelectedTab() override;
    void showLoopInformation(const LoopFileInformation& information) override;
    void showMovieInformation(const MovieFileInformation& information) override;
    void showLocation(const std::string& text, const std::string& tooltip) override;
    void showWaveform(AudioSource* source, const std::string& path) override;
    void setPreviewButtonEnabled(Button button, bool enabled) override;
    bool isPreviewButtonEnabled(Button button) const override;
    void setGainRange(float minimum, float maximum) override;
    float gainPosition() const override;
    void setGainPosition(float position) override;
    float setGainDefault(float position) override;
    void setGainText(const std::string& text) override;
    int muteState() const override;
    void setMuteState(int state) override;
    MovieViewControls* movieView() override;
    void setMovieSource(VideoSource* source) override;
    VideoSource* movieSource() const override;
    bool restoreFrame(const std::string& name) override;
    void saveFrame(const std::string& name) override;
    foundation::Rect firstScreenVisibleFrame() const override;
    foundation::Rect windowFrame() const override;
    void setWindowFrame(const foundation::Rect& frame) override;
    void showWindow() override;

private:
    class Controller;
    class Panel;

    // Runs a user's action through the window's boundary.
    void perform(std::string_view action, const std::function<void()>& body);
    QMainWindow* build();
    QWidget* makeTabPage(const char* identifier, QWidget* topView);
    QWidget* makePane();
    QWidget* makeSmallView();
    QWidget* makeBigLoopView();
    QWidget* makeBigMovieView();
    QWidget* makeTransport();
    QLabel* addField(QWidget* view, const char* name, const std::string& text = "-");
    void drawWaveform();

    FileBrowser& m_browser;
    foundation::Ref<Controller> m_controller;
    QPointer<QMainWindow> m_window;
    std::unique_ptr<DirectoryTables> m_directoryTables;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_holders[3] {};
    QWidget* m_topViews[3] {};
    SearchView* m_searchView = nullptr;
    QWidget* m_pane = nullptr;
    QWidget* m_placeholder = nullptr;
    QWidget* m_infoViews[3] {};
    InfoView m_shownInfoView = InfoView::kSmallLoop;
    float m_paneHeight = 0.0f;
    QToolButton* m_disclosure = nullptr;
    QLineEdit* m_location = nullptr;
    QLabel* m_hint = nullptr;
    DraggableImageView* m_waveform = nullptr;
    MovieHolder* m_movieHolder = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    DoubleClickableDrvSlider* m_gainSlider = nullptr;
    QLabel* m_gainText = nullptr;
    QToolButton* m_mute = nullptr;
    foundation::Ref<AudioSource> m_waveformSource;
    foundation::ObserverToken m_waveformObserver;
    bool m_selectingTab = false;
};
