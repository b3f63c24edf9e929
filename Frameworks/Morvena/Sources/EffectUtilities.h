#pragma once
// What the effect editing interface adds to the song's effects: keeping an effect of the song
// and its engine effect in step. The engine effect lives in the master chain (for the song's
// master row), the movie-audio track (row -1) or the track of the effect's row (the row's
// position in the song), at the effect's index in its row; every call goes through the host's
// Configuration. Parameters are addressed by their index in the effect's parameter list, which
// is also their ID.
//
// An effect whose unit offers its own editor view is edited in a floating window showing that view
// (showCustomUI); the song follows what the user does there through the unit's parameter and
// preset listeners.
//
// Failed preconditions raise foundation::ParameterAssertion ("Invalid parameter not satisfying:
// configuration" ...); engine exceptions pass through unchanged. Main thread only.
#include <atomic>
#include <string>
#include <vector>

#include "Audio/AudioUnitParameters.h"
#include "Engine/IEngineEffect.h"

class Configuration;
class LoopEffect;
class LoopModel;
class LoopParameter;
class LoopRow;

// The property (36, the present preset, or 28, the current one) on which the editor window opened
// last listens for preset changes.
extern std::atomic<AudioUnitPropertyID> gPropertyID;

// The unit's parameter listener: queues LoopAUViewParameterChangedNotification for the effect,
// merged with those still queued. Runs on the listener thread.
void parameterListenerHelper(void* binding, void* object, const AudioUnitParameter* parameter, float value);
// The unit's preset listener: a preset chosen in the editor other than the effect's becomes the
// effect's, through LoopPresetChangedNotification posted on the main thread.
void PresetListener(
    void* binding, AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope, AudioUnitElement element);

// Posted when the user begins and ends a move in an effect's own editor window (a drag, a click,
// a turn of the wheel); object: the LoopEffect. What the unit's values did in between is one edit.
inline constexpr const char* LoopAUViewGestureDidBeginNotification = "Loop AU View Gesture Did Begin";
inline constexpr const char* LoopAUViewGestureDidEndNotification = "Loop AU View Gesture Did End";

class EffectUtilities {
public:
    // The beats-per-minute range that stands for the tempos 60 to 200 (an index over them).
    static constexpr float kTempoIndexMaximum = 126.0f;

    // Creates the engine effect at the effect's place and writes every parameter value into it.
    static void makeEngineEffect(LoopEffect* effect);
    // Puts the effect into the row (index -1 or past the end appends) with its engine effect and,
    // when its list is empty, its parameters; an effect the engine cannot take leaves the row as it was
    // and raises "EffectLoadException", whose reason names the effect in words.
    static void insertEffect(LoopEffect* effect, LoopRow* row, int index);
    static void removeEngineEffect(LoopEffect* effect);
    // Moves the engine effect to the index of its chain; nothing when it has none.
    static void moveEffectToRowAtIndex(LoopEffect* effect, int newIndex);
    // Empty when the effect is in no row or its row in no song.
    static loop::IEngineEffectRef engineEffect(const LoopEffect* effect);
    // Fills an empty parameter list from the engine effect: names, ranges, defaults; the ones
    // the engine reads and writes become displayable. A list that holds parameters stays.
    static void synchronizeWithEngine(LoopEffect* effect);
    static void setEngineValue(LoopEffect* effect, float value, unsigned index);
    // Every parameter of the list takes the value the audio unit holds.
    static void reloadParametersFromAU(LoopEffect* effect);

    // What a text box shows for the parameter now: a wrapped effect's own display value, else
    // the engine's value; a tempo-linked one scaled to the current tempo while the timeline stops.
    static float getTextBoxValueForParameter(LoopEffect* effect, LoopParameter* parameter);
    // Conversions between text-box and parameter values; only wrapped effects convert.
    static float getParameterValueFromTextBoxValue(LoopEffect* effect, float value, LoopParameter* parameter);
    static float getTextBoxValueFromParameterValue(LoopEffect* effect, float value, LoopParameter* parameter);

    static void setEffectBypass(LoopEffect* effect, bool bypass, double beat);
    // Back to the default preset and every parameter's default.
    static void reset(LoopEffect* effect);
    // Through the song's document as an undoable edit when it has one, else at once.
    static void resetParameterAtIndex(LoopEffect* effect, int index);

    // The effect's own editor view in its floating window, titled "song : row : effect": opened,
    // or the open one brought to the front. Nothing for an effect whose unit offers no view;
    // raises when the view cannot be opened, leaving the effect as it was. The window opens where
    // an editor of the same kind of effect was last left, in this run or an earlier one.
    static void showCustomUI(LoopEffect* effect);
    // "song : row : effect" (without a song's document "row : effect").
    static std::string customWindowTitle(const LoopEffect* effect);
    // The name the frames of the editor windows of the effect's kind are kept under.
    static std::string customWindowFrameName(const LoopEffect* effect);
    // The open editor windows of the song's effects take their titles again (after a rename).
    static void updateCustomWindowTitles(LoopModel* model);
    // The window closes: its view, listeners and window go.
    static void windowWillClose(LoopEffect* effect);
    static void windowDidExpose(LoopEffect* effect);
    // Every editor window of the song's effects is hidden, to come back where it was.
    static void hideCustomEffectWindows(LoopModel* model);
    // The song's rows that hold effects: its tracks, the master row and the movie-audio row.
    static std::vector<LoopRow*> rowsWithEffects(const LoopModel* model);

    // An effect of the wrapper (manufacturer 'ZRBK').
    static bool isWrappedEffect(const LoopEffect* effect);
    // The host's Configuration; raises "configuration" when there is none.
    static Configuration& configuration();
    // The default of a range made sane: clamped into it, and a range whose minimum exceeds its
    // maximum collapsed onto the maximum.
    static void sanitizeRange(float& minimum, float& maximum, float& defaultValue);
    // The tempo a beats-per-minute parameter takes at synchronisation: the tempo itself, or its
    // place on the 0..126 index scale; inside the parameter's range at any tempo.
    static float linkedTempoValue(float tempo, float minimum, float maximum);
    // A value a song can hold: not a number becomes the default, an infinity the range's end.
    static float finiteValue(float value, float minimum, float maximum, float defaultValue);
    // What the song takes of a value the effect's unit reports for the parameter at the index: the
    // value itself, or, when it is not finite, a finite one (see finiteValue) that the unit is given too.
    static float songValueOfUnit(LoopEffect* effect, unsigned index, float value);

private:
    // The row's number in the Configuration's track calls (-1: movie audio); false for the master row.
    static bool trackRowNumber(const LoopRow* row, int& number);
    // An insert that failed: the effect leaves the engine and the row.
    static void takeBackInsert(LoopEffect* effect, LoopRow* row);
};
