#pragma once
// The multi-take recording window on screen: the shared recording controls above; the
// recording's own timeline with its markers, the transport (record, later play, and stop), the
// time, snapping and zoom; the take list with the two save buttons, the add-to-song check box
// and the spinner while a take is written. A thin view over a MultiTakePresenter: each control
// forwards to it inside the action boundary, and refresh shows what it answers.
#include <memory>

#include <QTimer>

#include "Foundation/Ref.h"
#include "Verdanel/Recording/MultiTakePresenter.h"
#include "Verdanel/Recording/RecordingWindow.h"

class BasicTimelineCoordinator;
class BasicTimelineWidget;
class ConfigurationTimelineTransport;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QToolButton;
class SpinningProgressView;

// Holds the presenter, so that it outlives the shared window part, which tears it down.
struct MultiTakePresenterHolder {
    std::unique_ptr<MultiTakePresenter> m_multiTake;
};

class MultiTakeWindow final : private MultiTakePresenterHolder, public RecordingWindow, public MultiTakeWindowView {
public:
    MultiTakeWindow(LoopModel* song, const std::string& destinationFolder, QWidget* parent = nullptr);
    ~MultiTakeWindow() override;

    MultiTakePresenter& multiTakePresenter() const { return *m_multiTake; }
    QToolButton& recordPlayButton() const { return *m_recordPlay; }
    QToolButton& stopButton() const { return *m_stop; }
    QLabel& timeText() const { return *m_time; }
    QCheckBox& snapOnButton() const { return *m_snapOn; }
    QComboBox& snapToPopup() const { return *m_snapTo; }
    QSlider& zoomSlider() const { return *m_zoom; }
    QListWidget& takeTable() const { return *m_takes; }
    QPushButton& saveLoopButton() const { return *m_saveLoop; }
    QPushButton& saveOneShotButton() const { return *m_saveOneShot; }
    QCheckBox& addToProjectButton() const { return *m_addToProject; }
    SpinningProgressView& progressIndicator() const { return *m_progress; }
    BasicTimelineWidget& timelineWidget() const { return *m_timelineWidget; }
    BasicTimelineCoordinator& coordinator() const { return *m_coordinator; }

    // RecordingWindowView (both bases name it: the window's own answers).
    void beep() override { RecordingWindow::beep(); }
    void showAlert(const std::string& text) override { RecordingWindow::showAlert(text); }
    void refresh() override { RecordingWindow::refresh(); }
    void deviceMenusChanged() override { RecordingWindow::deviceMenusChanged(); }
    void showProgress(const std::string& state, double fraction) override
    {
        RecordingWindow::showProgress(state, fraction);
    }
    void endProgress() override { RecordingWindow::endProgress(); }
    void keepResponsive() override { RecordingWindow::keepResponsive(); }

    // MultiTakeWindowView
    double timelinePlayhead() override;
    void setTimelinePlayhead(double beats) override;
    void startTimelineTransport() override;
    void stopTimelineTransport() override;
    void setPlayheadOffset(double beats) override;
    void setDocumentLoopStart(double beats) override;
    void setUsePreviewPlayhead(bool flag, double loopDurationBeats) override;
    void selectRangeInSeconds(SecondRange range) override;
    void clearTimelineSelection() override;
    void createMarker(double seconds, const std::string& title) override;
    void removeMarker(const std::string& title) override;
    void adaptHorizontalScroller() override;
    void redrawTimeline() override;
    void setHorizontalZoom(double pixelsPerBeat) override;
    void reloadTakes() override;
    std::optional<std::size_t> selectedTakeRow() override;
    void selectTakeRow(std::size_t row) override;
    void runSavePanel(const std::string& suggestedFileName, const std::optional<std::string>& folder) override;

protected:
    void refreshControls() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class TimelineDelegate;
    void bindTimeline();
    void refreshTimeline();

    std::unique_ptr<ConfigurationTimelineTransport> m_transport;
    foundation::Ref<BasicTimelineCoordinator> m_coordinator;
    foundation::Ref<TimelineDelegate> m_delegate;
    BasicTimelineWidget* m_timelineWidget;
    QToolButton* m_recordPlay;
    QToolButton* m_stop;
    QLabel* m_time;
    QCheckBox* m_snapOn;
    QComboBox* m_snapTo;
    QSlider* m_zoom;
    QListWidget* m_takes;
    QPushButton* m_saveLoop;
    QPushButton* m_saveOneShot;
    QCheckBox* m_addToProject;
    SpinningProgressView* m_progress;
    QTimer m_timelineRefresh;
    bool m_reloading = false;
    bool m_timelineBound = false;
};
