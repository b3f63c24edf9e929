#pragma once
// The single-take recording window's rules: one recording, started and stopped with one
// two-state button while the song plays from the playhead, then offered to the host with OK or
// left with Cancel. Main thread; no widgets.
#include "Verdanel/Recording/RecordingWindowPresenter.h"

class SingleTakePresenter final : public RecordingWindowPresenter {
public:
    using RecordingWindowPresenter::RecordingWindowPresenter;

    void setup() override;
    // The record/stop button went down (true) or up (false); answers the button's state after.
    bool toggleRecordStop(bool pressed);
    void record() override;
    void stop() override;
    bool canRecord() const override;
    // An error handler ends a running recording; with none running there is nothing to end.
    void specialStop() override;
    // Offers the recording to the host (once it exists); the window then closes.
    void ok();
    // The host warned that the file would be overwritten: the same refusal as at the start.
    void fileExistsSingleTake();
    // The window may close by Cancel only while Cancel is enabled.
    bool cancel() const { return m_cancelEnabled; }

    // Only a recording that exists can be offered.
    bool okEnabled() const;
    bool cancelEnabled() const { return m_cancelEnabled; }
    bool recordStopEnabled() const { return !m_hasRecorded && canRecord(); }
    bool hasRecorded() const { return m_hasRecorded; }
    double startBeat() const { return m_startBeat; }

private:
    bool m_hasRecorded = false;
    bool m_okEnabled = true;
    bool m_cancelEnabled = true;
};
