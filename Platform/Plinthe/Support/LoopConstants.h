#pragma once
// Defaults and limits of songs and media, shared by the model and the engine.
#include <cstdint>

namespace loop {

inline constexpr std::uint8_t kDefaultAudioSectionMode = 1; // loop
inline constexpr float kDefaultTempo = 120.0f;
inline constexpr double kDefaultSongDuration = 64.0;
inline constexpr float kDefaultSampleRate = 44100.0f;
// One 32-bit word: the song keeps its low 16 bits as the time signature's top.
inline constexpr std::uint32_t kDefaultNumberOfBeatsPerMeasure = 4;
inline constexpr double kDefaultPatternDuration = 32.0;
inline constexpr float kDefaultTranspose = 0.0f;
// Sources longer than this many seconds count as long one-shots.
inline constexpr double kLongOneShotThreshold = 20.0;
// Hard limits of the tempo map; the user-facing range is a preference inside them.
inline constexpr float kMinimumTempo = 20.0f;
inline constexpr float kMaximumTempo = 999.0f;

} // namespace loop

// Posted on the default centre by the host when a document's song changed its key.
inline constexpr const char* LoopDidChangeKeyNotification = "LoopDidChangeKeyNotification";

// Calibrated RGBA colour of envelope backgrounds.
struct LoopColor {
    float red;
    float green;
    float blue;
    float alpha;
};
inline constexpr LoopColor LoopEnvelopeBackgroundColor { 0.72f, 0.78f, 0.88f, 1.0f };

// Posted by a song when incoming sync is switched on or off.
inline constexpr const char* LoopIncomingSyncChanged = "LoopIncomingSyncChanged";

// Posted on the main thread when the waveform data of an audio source became
// available; its object is the source's AudioSource.
inline constexpr const char* LoopDidUpdateAudioWaveform = "LoopDidUpdateAudioWaveform";

// Colour and opacity of waveforms drawn over sections. An application may set its own once at
// start-up, on the main thread, before any waveform is made.
inline LoopColor LoopWaveformColor { 0.12f, 0.16f, 0.24f, 1.0f };
inline float LoopWaveformOpacity = 0.6f;

// Queued when a parameter of an effect whose own editor window is open changed in its audio unit;
// its object is the song's LoopEffect. Queued notifications of one effect merge into one.
inline constexpr const char* LoopAUViewParameterChangedNotification = "LoopAUViewParameterChangedNotification";

// Pasteboard types of dragged file paths: one path, or a list of them.
inline constexpr const char* FilePathPboardType = "FilePathPboardType";
inline constexpr const char* FilePathsPboardType = "FilePathsPboardType";

// Posted on the default centre when the program made, moved or removed files, so that views of
// folders read them again.
inline constexpr const char* LoopFileSystemChangedNotification = "LoopFileSystemChangedNotification";
// Posted when a video source's file goes away, and when a movie that had gone is back.
inline constexpr const char* PlintheVideoSourceWillGoOfflineNotification
    = "PlintheVideoSourceWillGoOfflineNotification";
inline constexpr const char* LoopLoopMovieDidGoOnline = "LoopLoopMovieDidGoOnline";
// Ground of the browser's and the recording windows' panels.
inline constexpr LoopColor LoopExtrasViewBackgroundColor { 0.894f, 0.906f, 0.925f, 1.0f };
