#pragma once
// Interface object of one effect of a row's chain. Besides forwarding to the
// inner effect it keeps what the effect editors show: the displayable
// parameters, the custom editor window and its saved frame.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Audio/Components.h"
#include "Document/CEffect.h"
#include "Foundation/Coding.h"
#include "Foundation/Object.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/Rect.h"
#include "Foundation/Ref.h"
#include "Foundation/WeakReferenceable.h"
#include "Foundation/Window.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class LoopParameter;
class LoopParameterList;
class LoopRow;

class LoopEffect : public foundation::Object, public foundation::WeakReferenceable, public foundation::Coding {
public:
    // The song file's record of this class: see SongArchive.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);

    // A factory preset by number or a user preset by name.
    using Preset = std::variant<std::int32_t, std::string>;

    // What the effect editors fill in while the custom window is open.
    struct CustomWindowState {
        ComponentInstance editView = nullptr;
        void* closeWindowEventHandler = nullptr;
        void* mouseDownEventHandler = nullptr;
        void* windowFocusEventHandler = nullptr;
        void* hostWindow = nullptr;
        foundation::Ref<foundation::Window> window;
    };

    // A new effect with an empty parameter list.
    static foundation::Ref<LoopEffect> create();
    static foundation::Ref<LoopEffect> create(const std::string& name, const ComponentDescription& description);
    // The inner effect's interface object: the existing one, or a new one
    // (which installs no parameter list of its own).
    static foundation::Ref<LoopEffect> wrap(const loop::CEffectRef& effect);
    ~LoopEffect() override;

    const loop::CEffectRef& effectRef() const { return m_data; }
    std::string description() const;

    // Empty when the effect has no name.
    std::string name() const;
    void setName(const std::string& name);
    LoopRow* row() const;
    void setRow(LoopRow* row);
    ComponentDescription componentDescription() const;
    void setComponentDescription(const ComponentDescription& description);
    LoopParameterList* parameters() const;
    void setParameters(LoopParameterList* parameters);
    bool enabled() const;
    void setEnabled(bool enabled);
    bool expanded() const;
    void setExpanded(bool expanded);
    // The preset name when there is one, else the preset number (-1: none).
    Preset preset() const;
    // Nothing clears the preset.
    void setPreset(const std::optional<Preset>& preset);
    AUListenerBase* parameterListenerRef() const;
    void setParameterListenerRef(AUListenerBase* listener);

    bool isSameComponent(const LoopEffect* other) const;

    std::uint32_t numberOfDisplayableParameters() const;
    // Null when the index is not below the count.
    LoopParameter* displayableParameterAtIndex(std::uint32_t index) const;
    void appendDisplayableParameter(LoopParameter* parameter);
    void removeAllDisplayableParameters();

    bool hasCustomUI() const { return m_hasCustomUI; }
    void setHasCustomUI(bool hasCustomUI) { m_hasCustomUI = hasCustomUI; }
    bool userOpenedCustomUI() const { return static_cast<bool>(m_customWindow.window); }
    bool isCustomEffectWindowHidden() const { return m_isCustomEffectWindowHidden; }
    // Without a window the flag stays false; hiding an open window saves its frame.
    void setIsCustomEffectWindowHidden(bool hidden);
    const foundation::Rect& customWindowFrame() const { return m_customWindowFrame; }
    // Saves the frame, marks the window hidden and closes it, to be reopened later.
    void hideCustomEffectWindow();
    void closeCustomEffectWindow();
    CustomWindowState& customWindowState() { return m_customWindow; }

    foundation::Object* presetManager() const { return m_presetManager.get(); }
    void setPresetManager(foundation::Object* presetManager) { m_presetManager = presetManager; }

protected:
    explicit LoopEffect(const loop::CEffectRef& ref);

private:
    void applicationWillResignActive();
    void applicationDidBecomeActive();

    loop::CEffectRef m_data;
    bool m_hasCustomUI = false;
    CustomWindowState m_customWindow;
    bool m_isCustomEffectWindowHidden = false;
    foundation::Rect m_customWindowFrame;
    std::vector<foundation::Ref<LoopParameter>> m_displayableParameters;
    foundation::Ref<foundation::Object> m_presetManager;
    foundation::Ref<LoopParameterList> m_parameters;
    foundation::ObserverToken m_resignActiveObserver;
    foundation::ObserverToken m_becomeActiveObserver;
};
