#pragma once
// The sequencer thread's reports to the main thread: application-defined
// events whose window number is the song they are about. No framework reads
// them; they are there for an application that hosts the Middleman.
#include <cstdint>

class LoopModel;

enum MiddlemanEventSubtype : std::int16_t {
    kMiddlemanMasterLevelEvent = 1,
    kMiddlemanTransportChangedEvent = 2,
    kMiddlemanEffectParameterEvent = 3,
    kMiddlemanMasterEffectParameterEvent = 4,
    kMiddlemanRowParameterEvent = 5,
    kMiddlemanReadAheadEvent = 6,
    kMiddlemanVideoResyncEvent = 8,
};

class MiddlemanEvents {
public:
    // Any thread: queued behind the events already waiting on the application's queue.
    static void post(std::int16_t subtype, const LoopModel* model, std::intptr_t data1 = 0, std::intptr_t data2 = 0);
};
