#pragma once
// Tells the background input thread which sample ranges of which sources the
// engine will need soon: at a preroll the next 4 beats, read before the
// transport starts; while playing, the audio from one to two seconds ahead.
// Reads that a host wants to do on its main thread (the movie's sound, the
// previewed file) go to it as subtype-6 events while it says it handles them;
// otherwise, and when it falls behind, the input thread reads them.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Foundation/Ref.h"
#include "Middleman/ReadAheadRequest.h"
#include "Plinthe/IO/CIORequestThread.h"

class AudioSection;
class AudioSource;
class LoopModel;
class LoopPattern;
class SequencerOwner;

class MiddlemanReadAhead {
public:
    // The input thread's request lists hold at most this many each.
    static constexpr int kRequestCapacity = 5000;
    // Requests handed to the main thread and not yet given back, at most.
    static constexpr std::size_t kMaximumWaitingRequests = 64;

    MiddlemanReadAhead();
    ~MiddlemanReadAhead();
    MiddlemanReadAhead(const MiddlemanReadAhead&) = delete;
    MiddlemanReadAhead& operator=(const MiddlemanReadAhead&) = delete;

    void startThread(SequencerOwner* owner);
    void stopThread();
    // The input thread, or null while stopped.
    loop::CIORequestThreadRef requestThread() const;

    // Drops everything queued for the old position.
    void prerollBegin();
    // Reads the preroll's urgent requests now.
    void prerollEnd();
    // Song beats. Answers the number of requests made.
    int tickle(bool preroll, double from, double to);
    AudioSection* sectionAtTimeInPattern(double x, LoopPattern* pattern, int trackIndex, double* next);
    void postSpecialReadEvent(AudioSource* source, std::int64_t first, std::int64_t last, bool preroll);
    // Main thread: the host has read the request.
    void releaseReadAheadArray(ReadAheadRequest* request);

    // The host declares that it reads subtype-6 requests on its main thread.
    void setHostHandlesReadRequests(bool handles);
    bool hostHandlesReadRequests() const;
    std::size_t waitingRequestCount() const;
    double tickedUpTo() const { return m_tickedUpTo; }

private:
    // Asks for what each row's sections need between the song beats; throws when the input thread's list is full.
    int requestRange(LoopModel& model, loop::CIORequestThread& thread, double from, double to, bool preroll);

    SequencerOwner* m_owner = nullptr;
    // Sequencer thread only.
    double m_tickedUpTo = 0.0;
    mutable std::mutex m_arrayMutex;
    std::vector<foundation::Ref<ReadAheadRequest>> m_readAheadArrayArray;
    bool m_hostHandlesReadRequests = false;
    loop::CIORequestThreadRef m_threadRef;
};
