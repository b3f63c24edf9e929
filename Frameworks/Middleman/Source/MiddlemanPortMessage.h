#pragma once
// The record other threads post to the sequencer thread. It travels by value
// through the sequencer thread's run loop; nothing but its fields is shared.
#include <cstdint>

class LoopModel;

enum MiddlemanMessageKind : std::int32_t {
    kMiddlemanParameterOverrideMessage = 2,
    kMiddlemanPatternChangeMessage = 3,
    kMiddlemanPrerollMessage = 4,
    kMiddlemanSequencerStartMessage = 5,
    kMiddlemanSequencerStopMessage = 6,
    kMiddlemanControlSurfaceRefreshMessage = 7,
    kMiddlemanMIDIMessage = 8,
    kMiddlemanMIDIHostReplyMessage = 9,
    kMiddlemanTimeCodeMessage = 11,
};

// Pseudo-parameters of the parameter-override message besides the engine
// track parameters 0 to 4.
enum MiddlemanOverrideParameter : std::int32_t {
    kMiddlemanPreviewTempoParameter = 6,
    kMiddlemanMasterGainParameter = 7,
    kMiddlemanPreviewMuteParameter = 9,
    kMiddlemanPreviewVolumeParameter = 10,
};

struct MiddlemanPortMessage {
    std::int32_t kind = 0;
    // Beats for the preroll, seconds or a time stamp for the MIDI kinds, else 0.
    double timestamp = 0.0;
    // Never written by a sender nor read by the handler.
    std::int32_t reserved = 0;
    // The preroll's song (held by its synchronous sender); null for the other kinds.
    LoopModel* model = nullptr;
    std::int32_t rowIndex = 0;
    std::int32_t parameter = 0;
    float value = 0.0f;
};
