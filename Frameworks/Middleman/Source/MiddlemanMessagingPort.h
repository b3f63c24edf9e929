#pragma once
// The sequencer thread's port: other threads post message records, the
// sequencer thread handles them one at a time in the order they came.
#include <atomic>

#include "Foundation/Object.h"
#include "Middleman/MiddlemanPortMessage.h"

namespace foundation {
class RunLoopThread;
}
class SequencerOwner;

class MiddlemanMessagingPort {
public:
    MiddlemanMessagingPort() = default;
    MiddlemanMessagingPort(const MiddlemanMessagingPort&) = delete;
    MiddlemanMessagingPort& operator=(const MiddlemanMessagingPort&) = delete;

    bool create(SequencerOwner* owner, foundation::RunLoopThread* runLoop);
    // Any thread; false when the message could not be handed to the sequencer
    // thread (the port is gone or the thread does not run). `from` is not kept.
    bool postAsyncronousMessage(std::int32_t kind, double timestamp, foundation::Object* from, LoopModel* model,
        std::int32_t rowIndex, std::int32_t parameter, float value);
    // The same, then waits until the handler is done; false at once when the
    // sequencer thread does not run (or ends before the message's turn).
    bool postSyncronousMessage(std::int32_t kind, double timestamp, foundation::Object* from, LoopModel* model,
        std::int32_t rowIndex, std::int32_t parameter, float value);
    bool post(const MiddlemanPortMessage& message, bool wait);
    // Sequencer thread.
    void handlePortMessage(const MiddlemanPortMessage& message);
    // Later posts go nowhere.
    void destroy();

private:
    SequencerOwner* m_owner = nullptr;
    std::atomic<foundation::RunLoopThread*> m_runLoop { nullptr };
};

// Posts a ready record to the port exactly as the asynchronous post does.
bool postMessage(const MiddlemanPortMessage& message, MiddlemanMessagingPort* port);
