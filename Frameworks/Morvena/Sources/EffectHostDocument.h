#pragma once
// What the effect editing interface asks of the host's document of a song (what the song's
// LoopModel answers to document()): the undoable edits of effects, which the document performs
// and records for undo, keeping the song and the engine in step, and the few things the
// interface shows of it. A song without such a document is edited directly instead.
//
// The document posts, with its song as object, the notifications below after it edited a song,
// which the effect editor panel follows. Main thread only.
#include <string>
#include <vector>

#include "Document/LoopEffect.h"
#include "Foundation/Ref.h"

class Configuration;
class LoopModel;
class LoopParameter;
class LoopRow;
class QWidget;

namespace foundation {
class UndoManager;
} // namespace foundation

// A row was added to or removed from a song, a row's name changed, the song's video changed.
inline constexpr const char* LoopDidAddRowNotification = "Did Add Row";
inline constexpr const char* LoopDidRemoveRowNotification = "Did Remove Row";
inline constexpr const char* LoopDidChangeTrackNameNotification = "Did Change Track Name";
inline constexpr const char* LoopDidChangeVideoSequenceNotification = "Did Change Video Sequence";
// A parameter got or lost an automation envelope, a parameter's value changed, a preset was recorded.
inline constexpr const char* LoopDidAutomateEffectParameterNotification = "Did Automate Effect Parameter";
inline constexpr const char* LoopDidUnautomateEffectParameterNotification = "Did Unautomate Effect Parameter";
inline constexpr const char* LoopDidChangeEffectParameterNotification = "Did Change Effect Parameter";
inline constexpr const char* LoopDidChangeEffectPresetNotification = "Did Change Effect Preset";

class EffectHostDocument {
public:
    virtual ~EffectHostDocument() = default;

    // The song's document when it takes these messages, else null.
    static EffectHostDocument* of(const LoopModel* model);

    // Index past the end (or negative) appends. The effect gets its engine effect and, when its
    // parameter list is empty, its parameters from the engine.
    virtual void performAddEffect(LoopEffect* effect, LoopRow* row, int index) = 0;
    virtual void performRemoveEffects(const std::vector<foundation::Ref<LoopEffect>>& effects, LoopRow* row) = 0;
    virtual void performMoveEffect(LoopEffect* effect, LoopRow* row, int index) = 0;
    // The parameter's value in the song and in the engine; a tempo-linked parameter is linked anew.
    virtual void performChangeEffectParameter(LoopParameter* parameter, float value) = 0;
    // Records the preset the unit now has.
    virtual void performSetEffectPreset(LoopEffect* effect, const LoopEffect::Preset& preset) = 0;
    virtual void performAutomateEffectParameter(LoopEffect* effect, LoopParameter* parameter, float tempo) = 0;
    virtual void performUnautomateEffectParameter(LoopEffect* effect, LoopParameter* parameter) = 0;
    // Around a reset of several effects and parameters, so that one undo takes it back.
    virtual void startResetEffects(LoopModel* model) = 0;
    virtual void endResetEffects(LoopModel* model) = 0;

    virtual foundation::UndoManager* undoManager() = 0;
    virtual Configuration* configuration() = 0;
    virtual std::string displayName() const = 0;
    // The window custom editor windows open behind; null when none is shown.
    virtual QWidget* mainWindow() const = 0;
};
