#pragma once
// The single-take recording window: the shared recording controls with a Record/Stop button,
// Cancel and OK. One recording while the song plays from its playhead, then offered to the
// song with OK (Return) or left with Cancel (Escape). A thin view over SingleTakePresenter.
#include <memory>

#include "Verdanel/Recording/RecordingWindow.h"
#include "Verdanel/Recording/SingleTakePresenter.h"

class LoopModel;

class SingleTakeWindow : public RecordingWindow {
public:
    // For the song, recording into the folder (the preferences' folder when empty).
    explicit SingleTakeWindow(LoopModel* song, const std::string& destinationFolder = {}, QWidget* parent = nullptr);
    ~SingleTakeWindow() override;

    SingleTakePresenter& singleTake() const { return *m_singleTake; }
    QPushButton& recordStopButton() const { return *m_recordStop; }
    QPushButton& okButton() const { return *m_ok; }
    QPushButton& cancelButton() const { return *m_cancel; }

    // The record/stop button's action, with its new state.
    void toggleRecordStop(bool pressed);
    void ok();
    void cancel();

protected:
    void refreshControls() override;
    void reject() override { cancel(); }

private:
    std::unique_ptr<SingleTakePresenter> m_singleTake;
    QPushButton* m_recordStop;
    QPushButton* m_cancel;
    QPushButton* m_ok;
    foundation::ObserverToken m_overwriteObserver;
};
