#pragma once
// The effect editor panel's rules: the one window in which a host edits the effects of a song.
// A pop-up chooses the row ("Master Effects", the movie-audio row when the song has movie audio,
// or a track row); an outline lists that row's effects, each with its preset row and its
// displayable parameters; the chooser lists the effects that can be added; buttons delete and
// reset what is selected. The panel is also the outline's data source: it says what each row
// shows and receives the values its cells produce.
//
// Every change of the song goes to the host's document as an undoable edit when the song has one,
// and is made directly otherwise. The panel follows the song through notifications, among them
// "com.orvane.Quarnel VORN Something Moved" from the effects' own editors, and keeps their editor
// windows in step. This class holds no widget: a view (EffectEditorWindow) shows it and tells it
// what the user does. Main thread only.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QStringList>
#include <QVariant>

#include "Foundation/Object.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"
#include "Morvena/EffectChooser.h"
#include "Morvena/EffectHostDocument.h"
#include "Morvena/EffectParameterCell.h"
#include "Morvena/LoopEffectPresetManager.h"
#include "UI/Dialogs/DialogService.h"
#include "Verdanel/LoopTypeAhead.h"
#include "Verdanel/LoopTypeAheadDataSource.h"

class Configuration;
class LoopEffect;
class LoopModel;
class LoopParameter;
class LoopRow;

namespace foundation {
class UndoManager;
} // namespace foundation

// Pasteboard type of an effect dragged within the outline; its property list is {"Row": index}.
inline constexpr const char* EffectReorderDragType = "Effect Reorder Drag Type";
// Posted in the distributed centre by an effect's own editor when the user moved one of its
// controls ("com.orvane.Quarnel VORN Something Moved"); the effect library defines it.
extern "C" const char* const VORNUserMovedControlNotification;

class EffectEditor : public foundation::Object,
                     public EffectChooser::Panel,
                     public LoopEffectPresetManager::Controller,
                     public LoopTypeAheadDataSource,
                     public EffectParameterCell::DataSource {
public:
    static constexpr const char* kNameColumn = "NameColumn";
    static constexpr const char* kParameterColumn = "ParameterColumn";
    static constexpr const char* kAutomateColumn = "AutomateColumn";
    // What stays of the split view's height below its divider, at least.
    static constexpr float kMinimumHeightBelowDivider = 71.0f;

    // What the panel's widgets do for it.
    class View {
    public:
        virtual ~View() = default;
        // Ends any edit in the window and gives the outline the keyboard; false when an edit
        // cannot end (its text is no acceptable number).
        virtual bool makeOutlineFirstResponder() = 0;
        // The outline shows the rows again: its items, their values and which effects are open.
        virtual void reloadOutline() = 0;
        // The selection is the presenter's again (selectedItems), the first selected row shown.
        virtual void selectionChanged() = 0;
        virtual void trackPopupChanged() = 0;
        virtual void buttonsChanged() = 0;
        // Fits the outline's last column to its width, then brings the window to the front.
        virtual void orderFront() = 0;
        virtual QWidget* window() const = 0;
    };

    // One entry of the track pop-up.
    struct TrackPopupItem {
        std::string title;
        // Null for the separator.
        LoopRow* row = nullptr;
        bool isSeparator = false;
    };
    // A check-box cell of the "NameColumn" and the "AutomateColumn".
    struct ButtonCell {
        // 0: no check box; 1: the check box alone; 2: the check box left of the title.
        int imagePosition = 0;
        bool state = false;
        bool enabled = true;
        std::string title;
    };
    struct Buttons {
        bool deleteEnabled = false;
        bool resetEnabled = false;
        std::string resetTitle;
    };
    // Where a drop lands: the item it goes into (null for the top level) and the index there.
    struct Drop {
        bool accepted = false;
        foundation::Object* item = nullptr;
        int childIndex = -1;
    };

    static foundation::Ref<EffectEditor> create();
    // The question before a second effect of one kind goes on a row: its safe answer, "Don't Add",
    // is the default and what Escape gives.
    static ui::AlertRequest duplicateEffectPrompt();
    ~EffectEditor() override;

    void setView(View* view);
    View* view() const { return m_view; }

    // For the host.
    LoopModel* model() const { return m_model; }
    LoopRow* currentRow() const override { return m_row; }
    EffectChooser* effectChooser() const { return m_effectChooser.get(); }
    AudioUnitInfo* audioUnitInfoForEffect(const LoopEffect* effect) const override
    {
        return m_effectChooser ? m_effectChooser->audioUnitInfoForEffect(effect) : nullptr;
    }
    QWidget* window() const override;
    LoopTypeAhead* typeAhead() const { return m_typeAhead.get(); }
    // What is typed next starts a search of its own (after another key, or when the outline
    // takes the keyboard again).
    void restartTypeAhead();
    void bindToModel(LoopModel* model);
    void bindToRow(LoopRow* row);
    // Reloads the chooser and brings the window to the front.
    void openEditor();
    // The outline shows the song as it is now (the host calls it after it edited the song's effects).
    void reloadOutline();
    // The effects' own editor windows of the bound song: brought forward, or hidden to come back later.
    void showCustomUIWindows();
    void closeCustomUIWindows();
    // Index -1 or past the end appends. With the duplicate check an effect of a unit the row
    // already holds is added only when the user says so.
    void addEffect(LoopEffect* effect, AudioUnitInfo* info, int index, bool checkForDuplicates) override;
    void addEffect(LoopEffect* effect, AudioUnitInfo* info, int index);
    void addEffect(LoopEffect* effect, AudioUnitInfo* info, int index, LoopRow* row);

    // The panel's controls.
    std::vector<TrackPopupItem> trackPopupItems() const;
    bool isTrackPopupEnabled() const;
    // The entry of the current row; -1 without one.
    int trackPopupSelectedIndex() const;
    // The track pop-up's action, with the row its chosen entry stands for.
    void changeRowAssociation(LoopRow* row);
    void removeEffects();
    void resetSelectedEffects();
    const Buttons& buttons() const { return m_buttons; }
    void windowDidBecomeKey();
    void windowDidResignKey();
    // The song's document's; none without a song or document.
    foundation::UndoManager* windowWillReturnUndoManager() const;
    // Undo and redo in the panel: a slider being dragged is let go first.
    void undo();
    void redo();
    // A proposed divider position, kept so that at least 71 points stay below it.
    static float constrainSplitPosition(float proposedPosition, float splitViewHeight);

    // The outline's selection, in row order, as the view reports it.
    void outlineViewSelectionDidChange(std::vector<foundation::Object*> selectedItems);
    const std::vector<foundation::Object*>& selectedItems() const { return m_selectedItems; }

    // Type-ahead over the current row's effect names.
    QStringList typeAheadItems() override;
    void selectItemAtTypeAheadIndex(int index) override;

    // Outline data source; the root item is null.
    int numberOfChildren(foundation::Object* item) const;
    foundation::Object* child(int index, foundation::Object* item) const;
    bool isItemExpandable(foundation::Object* item) const;
    QVariant objectValue(const std::string& column, foundation::Object* item) const;
    // The check-box cells of the name and automate columns.
    ButtonCell buttonCell(const std::string& column, foundation::Object* item) const;
    // Configures the parameter cell for the row's item.
    void willDisplayParameterCell(EffectParameterCell& cell, foundation::Object* item);
    void setObjectValue(const QVariant& value, const std::string& column, foundation::Object* item) override;
    float getTextBoxValueForTableColumn(const std::string& column, foundation::Object* item) override;
    float getParameterValueFromTextBoxValue(float value, const std::string& column, foundation::Object* item);
    float getTextBoxValueFromParameterValue(float value, const std::string& column, foundation::Object* item) override;
    bool shouldExpandItem(foundation::Object* item);
    bool shouldCollapseItem(foundation::Object* item);
    void removeItems(const std::vector<foundation::Object*>& items);
    // What dragging the items puts on the pasteboard: a single effect only.
    std::optional<EffectChooser::DragPayload> writeItems(const std::vector<foundation::Object*>& items) const;
    // Whether a drag offering the types may drop there, and where it lands.
    Drop validateDrop(const std::set<std::string>& types, foundation::Object* item, int childIndex) const;
    // fromThisOutline: the drag started in this panel's outline (reorders come only from there).
    bool acceptDrop(
        const EffectChooser::DragPayload& drag, bool fromThisOutline, foundation::Object* item, int childIndex);

    // A slider of a parameter is being dragged: its changes are one edit of the song.
    void beginParameterTracking();
    void endParameterTracking();

    // The panel follows the song.
    void rowsChanged();
    void automationChanged() { reloadOutline(); }
    void parameterChanged() { reloadOutline(); }
    void effectPresetChanged() { reloadOutline(); }
    // The song or a row took another name: the editor windows' titles follow.
    void namesChanged();
    // An effect's own editor changed its parameters: the song takes the unit's values (through
    // its document, undoably, for what the user moved there).
    void advancedEditorParameterChanged();
    // The user began and ended a move in an effect's own editor: what it changes is one edit.
    void editorGestureBegan(LoopEffect* effect);
    void editorGestureEnded(LoopEffect* effect);

private:
    EffectEditor();

    bool outlineCanBecomeFirstResponder() const;
    void bindTrackPopupToModel(LoopModel* model);
    void bindToEffects(LoopRow* row);
    LoopEffectPresetManager* presetManagerOf(LoopEffect* effect);
    void addEffectChecked(LoopEffect* effect, AudioUnitInfo* info, int index);
    void setSelection(std::vector<foundation::Object*> items);
    void updateButtons();
    // Runs a handler of a notification as a user action: a failure is shown, not thrown.
    void follow(const char* action, const std::function<void()>& body);
    Configuration* documentConfiguration() const;
    bool timelineIsPlaying() const;
    // Text-box and parameter values converted by the parameter's effect (only in the parameter column).
    static float convertTextBoxValue(
        float value, const std::string& column, foundation::Object* item, bool toParameter);
    // Preset managers made by this panel are let go, so that none outlives it.
    void releasePresetManagers(LoopModel* model);
    // The values the units of the song's effects with open editors hold now, as the panel last
    // saw them: what differs later was moved in an editor.
    void rememberUnitValues();
    static std::vector<float> unitValuesOf(LoopEffect* effect);

    View* m_view = nullptr;
    foundation::Ref<EffectChooser> m_effectChooser;
    foundation::Ref<LoopTypeAhead> m_typeAhead;
    LoopRow* m_row = nullptr;
    LoopModel* m_model = nullptr;
    // Keeps the bound song while the panel shows it.
    foundation::Ref<foundation::Object> m_modelHold;
    std::vector<foundation::Object*> m_selectedItems;
    Buttons m_buttons;
    bool m_switchedKeyboardScript = false;
    bool m_trackingGroupOpen = false;
    bool m_followEditorsScheduled = false;
    foundation::UndoManager* m_trackingUndoManager = nullptr;
    std::map<const LoopEffect*, std::vector<float>> m_unitValues;
    // The unit values of the effects whose editors the user is moving, as the moves began.
    std::map<const LoopEffect*, std::vector<float>> m_gestureStart;
    std::vector<foundation::ObserverToken> m_observers;
};
