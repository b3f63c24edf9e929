#pragma once
// Values and notification names the timeline shares with the applications.
#include <cstdint>

// Pixels of empty room after the pattern's end that the timeline can scroll to.
inline constexpr float kBasicHorizontalScrollExtra = 40.0f;
// Height of an audio-section row's selection bar.
inline constexpr float kBasicSelectionBarHeight = 7.0f;
// Seconds between the coordinator's playhead updates while playing.
inline constexpr float kBasicTransportUpdateTimerRate = 1.0f / 30.0f;

// Posted with the song as object whenever a timeline of that song changed its zoom.
inline constexpr const char* BasicTimelineDidZoomHorizontalNotification = "Basic Horizontal Zoom";
// Posted with the song as object and the moved marker under "Marker"; "Created" holds true when
// the press that moved it made it, so that the making and the move can be one step.
inline constexpr const char* BasicMarkerDidChangeNotification = "Basic Marker Change";
inline constexpr const char* BasicMarkerDidChangeMarkerKey = "Marker";
inline constexpr const char* BasicMarkerDidChangeCreatedKey = "Created";
// Posted without object when a coordinator's selection was replaced.
inline constexpr const char* LoopTimelineSelectionDidChange = "BasicTimeline Selection Changed";
// Posted with the time slice as object when the selection bar made or extended it.
inline constexpr const char* BasicTimesliceSelectionChangedNotification = "Basic Timeslice Selection Changed";

// Kinds of selection.
inline constexpr std::uint8_t kNoBasicSelection = 0;
inline constexpr std::uint8_t kTimesliceBasicSelection = 1;
inline constexpr std::uint8_t kAudioSectionBasicSelection = 2;
inline constexpr std::uint8_t kSecondsBasicMarkerSelection = 5;
inline constexpr std::uint8_t kBeatsBasicMarkerSelection = 6;

// Theme atoms of the pieces an audio section is drawn with: a whole repeat of a loop (rounded
// at both ends), a piece without rounded ends (one-shots, a loop inside one repeat), the last
// repeat cut at its end (rounded left) and the first repeat cut at its start (rounded right).
inline constexpr std::uint32_t kSectionAtom = 0x60110;
inline constexpr std::uint32_t kSectionSelectedAtom = 0x60101;
inline constexpr std::uint32_t kSectionNotRoundAtom = 0x70111;
inline constexpr std::uint32_t kSectionNotRoundSelectedAtom = 0x70101;
inline constexpr std::uint32_t kSectionLeftAtom = 0x80111;
inline constexpr std::uint32_t kSectionLeftSelectedAtom = 0x80101;
inline constexpr std::uint32_t kSectionRightAtom = 0x90111;
inline constexpr std::uint32_t kSectionRightSelectedAtom = 0x90101;

// Units and pictures of markers the timeline makes.
inline constexpr std::int32_t kBasicSecondsMarkerUnit = 1;
inline constexpr std::int32_t kBasicBeatsMarkerUnit = 2;
inline constexpr std::int32_t kBasicClearMarkerDisplayType = 0;
inline constexpr std::int32_t kBasicBlueMarkerDisplayType = 1;
