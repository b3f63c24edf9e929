#pragma once
// The process's one owner of the Middleman's background threads: the
// sequencer thread and the read-ahead thread. Other threads never call the
// sequencer directly; they post message records through it. The transport
// start's preroll is the one synchronous exchange.
#include <cstdint>
#include <memory>
#include <mutex>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Foundation/RunLoopThread.h"
#include "Middleman/SequencerOwner.h"

class LoopModel;
class MiddlemanReadAhead;
class MiddlemanThread;

class MiddleMan : public foundation::Object, public SequencerOwner {
public:
    // Returns once both threads run. The time source is for tests.
    static foundation::Ref<MiddleMan> create(foundation::RunLoopThread::TimeSource timeSource = {});
    // Ends the sequencer thread (closing MIDI), then the read-ahead thread.
    ~MiddleMan() override;

    MiddlemanThread* thread() const { return m_thread.get(); }
    // SequencerOwner
    foundation::Ref<LoopModel> modelForPlayback() const override;
    MiddlemanReadAhead* readAhead() const override { return m_readAhead.get(); }
    MiddleManSequencer* sequencer() const override;
    MidiSync* sync() const override;
    bool renderingOffline() const override;
    bool runOnSequencerThread(const std::function<void()>& work) override;
    bool tickOnSequencerThread() override;
    // Lets go of the song when it is the one of the last preroll (the song is closing).
    void forgetModelForPlayback(LoopModel* model);

    // Prerolls the sequencer at the position and returns after it has cued the
    // first beat; false at once when the sequencer thread does not run.
    bool prerollSequencer(LoopModel* model, double beats);
    // The post operations answer whether the message reached the sequencer thread.
    bool postOverrideForParameter(
        std::int32_t parameter, std::int32_t rowIndex, float value, foundation::Object* from = nullptr);
    bool postPatternChange(float pattern, foundation::Object* from = nullptr);
    bool postSequencerStart();
    // Starts the sequencer and the sync's start and first clocks, and waits: the sound started after it
    // finds its first beats' clocks already handed over.
    bool startSequencer();
    bool postSequencerStop();
    // The same, then waits until the sequencer has stopped: no tick cues anything after it.
    bool stopSequencer();
    bool postControlSurfaceFullRefresh();
    bool postMIDI(double timestamp, std::int32_t data1, std::int32_t data2, std::int32_t data3);
    bool postMidiHostConnectionReply(double timestamp, std::int32_t data);
    bool postMTCMessage(std::uint64_t hostTime, double seconds);
    void setModelForControlSurface(LoopModel* model);

private:
    MiddleMan();
    bool postAsync(std::int32_t kind, double timestamp, std::int32_t rowIndex, std::int32_t parameter, float value);

    std::unique_ptr<MiddlemanThread> m_thread;
    std::unique_ptr<MiddlemanReadAhead> m_readAhead;
    mutable std::mutex m_modelMutex;
    foundation::Ref<LoopModel> m_modelForPlayback;
};
