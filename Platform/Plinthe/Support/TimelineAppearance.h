/*
 * Compile-time constants, shared as one object by all files that include them. Each colour is four
 * floats; the last is 1 except in the two selection tints and the ghosted section name, which let
 * what lies beneath show through. Many colours work as pairs of a light and a dark line around a
 * mid-toned background, so a change to one background usually calls for a look at its neighbours.
 */
#pragma once
// Colours and text attributes of the beat timeline: its background and grid, the lines of
// markers, the song's end and the playhead, the selection bar, track separators, rulers, the
// marker row and the audio sections. A light theme; the timeline draws with these only.
#include "Plinthe/Support/LoopConstants.h"

// Font size in pixels, weight and colour of a text.
struct LoopTextAttributes {
    float fontSize;
    bool bold;
    LoopColor color;
};

// The grid is a little darker than the background, so its lines stay faint behind the sections.
inline constexpr LoopColor LoopTimelineBackgroundColor { 0.925f, 0.929f, 0.937f, 1.0f };
inline constexpr LoopColor LoopTimelineGridColor { 0.816f, 0.824f, 0.839f, 1.0f };
// Three clearly different hues, orange, blue and red, tell these vertical lines apart where they
// stand close together.
inline constexpr LoopColor LoopRecordMarkerLineColor { 0.933f, 0.576f, 0.157f, 1.0f };
inline constexpr LoopColor LoopEndOfPatternMarkerLineColor { 0.251f, 0.384f, 0.741f, 1.0f };
inline constexpr LoopColor LoopPlayheadLineColor { 0.835f, 0.161f, 0.161f, 1.0f };

inline constexpr LoopColor LoopSelectionBarBackgroundColor { 0.729f, 0.749f, 0.792f, 1.0f };
inline constexpr LoopColor LoopSelectionBarBackgroundPattern { 0.800f, 0.816f, 0.851f, 1.0f };
inline constexpr LoopColor LoopSelectionBarDividerColor { 0.518f, 0.537f, 0.580f, 1.0f };
inline constexpr LoopColor LoopSelectionBarShadowColor { 0.867f, 0.875f, 0.894f, 1.0f };
inline constexpr LoopColor LoopSelectionBarHighlightColor { 0.298f, 0.510f, 0.878f, 1.0f };
// The same red, green and blue as the selection bar's highlight at 0.18 strength, so the selected
// span matches the bar. Change the two together.
inline constexpr LoopColor LoopTimesliceSelectionTint { 0.298f, 0.510f, 0.878f, 0.18f };
inline constexpr LoopColor LoopMarqueeTint { 0.200f, 0.400f, 0.900f, 0.30f };

// Numbered from lightest to darkest: the red part falls from 0.980 through 0.886 and 0.839 to
// 0.592.
inline constexpr LoopColor LoopTrackSeparator1Color { 0.980f, 0.980f, 0.984f, 1.0f };
inline constexpr LoopColor LoopTrackSeparator2Color { 0.886f, 0.894f, 0.906f, 1.0f };
inline constexpr LoopColor LoopTrackSeparator3Color { 0.839f, 0.847f, 0.863f, 1.0f };
inline constexpr LoopColor LoopTrackSeparator4Color { 0.592f, 0.608f, 0.639f, 1.0f };

inline constexpr LoopColor LoopBeatsRulerBackgroundColor { 0.882f, 0.890f, 0.906f, 1.0f };
inline constexpr LoopColor LoopSecondsRulerBackgroundColor { 0.851f, 0.867f, 0.894f, 1.0f };
inline constexpr LoopColor LoopSecondsRulerLightDividerColor { 0.976f, 0.980f, 0.988f, 1.0f };
inline constexpr LoopColor LoopSecondsRulerDarkDividerColor { 0.600f, 0.616f, 0.651f, 1.0f };
// The dark ticks of both rulers have equal values, while the light ones differ slightly, as do the
// two backgrounds.
inline constexpr LoopColor LoopBeatsRulerDarkTickColor { 0.341f, 0.357f, 0.396f, 1.0f };
inline constexpr LoopColor LoopBeatsRulerLightTickColor { 0.965f, 0.969f, 0.976f, 1.0f };
inline constexpr LoopColor LoopSecondsRulerDarkTickColor { 0.341f, 0.357f, 0.396f, 1.0f };
inline constexpr LoopColor LoopSecondsRulerLightTickColor { 0.941f, 0.949f, 0.961f, 1.0f };
inline constexpr LoopTextAttributes LoopRulerLabelAttributes { 10.0f, false, { 0.173f, 0.184f, 0.212f, 1.0f } };

inline constexpr LoopColor LoopMarkersRowBackgroundColor { 0.800f, 0.816f, 0.847f, 1.0f };
// Lighter than the row above it and darker below, which makes the row look raised.
inline constexpr LoopColor LoopMarkersRowTopDividerColor { 0.949f, 0.953f, 0.965f, 1.0f };
inline constexpr LoopColor LoopMarkersRowBottomDividerColor { 0.553f, 0.569f, 0.608f, 1.0f };
inline constexpr LoopTextAttributes LoopMarkerLabelAttributes { 10.0f, false, { 0.149f, 0.161f, 0.188f, 1.0f } };

// The selected fill is the more saturated of the two, and both are light enough for the dark
// section names.
inline constexpr LoopColor LoopSectionSelectedFillColor { 0.553f, 0.698f, 0.945f, 1.0f };
inline constexpr LoopColor LoopSectionUnselectedFillColor { 0.718f, 0.796f, 0.898f, 1.0f };
inline constexpr LoopColor LoopSectionDarkFrameColor { 0.251f, 0.298f, 0.400f, 1.0f };
inline constexpr LoopTextAttributes LoopAudioSectionNameAttributes { 10.0f, true, { 0.102f, 0.118f, 0.161f, 1.0f } };
// The ordinary name colour at half strength; size and weight stay the same, so the text keeps its
// width when it switches.
inline constexpr LoopTextAttributes LoopGhostedAudioSectionNameAttributes { 10.0f, true,
    { 0.102f, 0.118f, 0.161f, 0.5f } };
// Red at full strength, again with the ordinary size and weight.
inline constexpr LoopTextAttributes LoopAudioSectionOfflineNameAttributes { 10.0f, true,
    { 0.702f, 0.118f, 0.118f, 1.0f } };
