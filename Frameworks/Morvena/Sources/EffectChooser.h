#pragma once
// The effect chooser of the effect editor panel: the effect audio units installed here that
// process a stereo signal in and out, grouped by manufacturer. The panel shows it as two
// tables side by side, the manufacturers (tag 0) and the effects of the manufacturer chosen on
// the left (tag 1); an effect is inserted into the panel's current row by a double click, the
// Return key, the add button or by dragging it into the panel's outline. The mixer's own
// built-in units are never listed.
//
// This class holds the chooser's rules and state; a view binds its tables and button to it and
// follows it through the handlers. Main thread only.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Components.h"
#include "Foundation/Object.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Ref.h"
#include "Morvena/AudioUnitInfo.h"

class LoopEffect;
class LoopRow;

// The pasteboard type of an effect dragged from the chooser; its property list is {"Row": n}.
inline constexpr const char* EffectChooserDragType = "Effect Chooser Drag Type";

class EffectChooser : public foundation::Object {
public:
    enum TableTag : int { kManufacturerTable = 0, kEffectTable = 1 };
    static constexpr const char* kCategoryColumn = "Category";
    static constexpr const char* kRowKey = "Row";
    // Effect units, music effects, and the manufacturer of the mixer's built-in units.
    static constexpr OSType kEffectType = FourCharCode("aufx");
    static constexpr OSType kMusicEffectType = FourCharCode("aumf");
    static constexpr OSType kMixerManufacturer = FourCharCode("klv!");

    // What the chooser asks of the panel that holds it.
    class Panel {
    public:
        virtual ~Panel() = default;
        // index -1 appends.
        virtual void addEffect(LoopEffect* effect, AudioUnitInfo* info, int index, bool checkForDuplicates) = 0;
        virtual LoopRow* currentRow() const = 0;
    };

    struct DragPayload {
        std::string type;
        foundation::PropertyList propertyList;
    };

    static foundation::Ref<EffectChooser> create(Panel* panel = nullptr);

    void setPanel(Panel* panel) { m_panel = panel; }
    Panel* panel() const { return m_panel; }
    // The view's: a table (by tag) to reload, and the add button's enabled state.
    void setReloadHandler(std::function<void(int table)> handler) { m_reloadHandler = std::move(handler); }
    void setAddButtonHandler(std::function<void(bool enabled)> handler) { m_addButtonHandler = std::move(handler); }

    // Rebuilds the lists from the component registry. Raises "configuration" without the host's.
    void findEffects();
    // findEffects, then both tables reload; the panel sends it each time it opens.
    void reloadChooser();
    // Inserts the effect selected in the effect table into the panel's current row.
    void addEffect();
    void effectDoubleClick() { addEffect(); }

    // Null past the end of the current manufacturer's list.
    AudioUnitInfo* audioUnitInfoForRow(int row) const;
    // By display name, within the manufacturer's list; without one, among "Orvane" and then "Zorbek" only.
    AudioUnitInfo* audioUnitInfoForName(const std::string& name, const std::optional<std::string>& manufacturer) const;
    // By the type, subtype and manufacturer codes of the effect's unit (flags are not compared).
    AudioUnitInfo* audioUnitInfoForEffect(const LoopEffect* effect) const;
    // Marks the effect as having its own editor when its audio unit offers an editor view.
    void findCustomUIForEffect(LoopEffect* effect) const;
    bool effectIsMissing(const LoopEffect* effect) const;

    const std::string& currentCategory() const { return m_currentCategory; }
    void setCurrentCategory(const std::string& category) { m_currentCategory = category; }
    const std::vector<std::string>& sortedCategoryKeys() const { return m_sortedCategoryKeys; }
    // The manufacturer's effects sorted by name; empty for an unknown one.
    const std::vector<foundation::Ref<AudioUnitInfo>>& effectsOf(const std::string& manufacturer) const;

    // The tables.
    int numberOfRows(int table) const;
    // The manufacturer's name or the effect's display name at the row; empty past the end.
    std::string objectValue(int table, int row) const;
    // Selecting a manufacturer makes it current and reloads the effect table; any row may be selected.
    bool shouldSelectRow(int table, int row);
    // The effect table's selected row, -1 for none, as the view reports it.
    void setSelectedEffectRow(int row);
    int selectedEffectRow() const { return m_selectedEffectRow; }
    // Enables the add button when an effect is selected and the panel has a current row.
    void selectionDidChange();
    bool addEffectButtonEnabled() const { return m_addEnabled; }
    // What dragging rows puts on the pasteboard; nothing for the manufacturer table.
    std::optional<DragPayload> writeRows(int table, const std::vector<int>& rows) const;
    // The row a chooser drag names, when it names an effect of the current manufacturer.
    std::optional<int> rowOfDrag(const foundation::PropertyList& propertyList) const;

    // Whether a unit processes stereo in and out, by its channel configurations; a unit whose
    // configurations cannot be read counts as stereo, one that cannot be opened does not.
    static bool unitIsStereoInAndOut(const ComponentDescription& description, Component component);
    // The same rule on configurations already read (pairs of input and output counts).
    static bool channelPairsAreStereo(const std::vector<std::pair<int, int>>& pairs);

private:
    explicit EffectChooser(Panel* panel);
    void reload(int table) const;

    Panel* m_panel;
    std::map<std::string, std::vector<foundation::Ref<AudioUnitInfo>>> m_availableEffects;
    std::string m_currentCategory;
    std::vector<std::string> m_sortedCategoryKeys;
    int m_selectedEffectRow = -1;
    bool m_addEnabled = false;
    std::function<void(int)> m_reloadHandler;
    std::function<void(bool)> m_addButtonHandler;
};
