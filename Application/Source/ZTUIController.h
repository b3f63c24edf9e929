#pragma once
// The tagging window's controller: it builds the window (file drawer, "Tags" and "Transients"
// tabs, transport bar) and binds its widgets to the window's presenter (ZTTaggingPresenter),
// which holds the rules: every widget's action goes to the presenter through the action
// boundary (ui::ActionBoundary), and the presenter shows its decisions through this
// controller's ZTTaggingView side. The tag controls are built from the table of tags (ZTTag).
// What stays here is the widgets' own business: focus, the timeline that shows the presenter's
// markers and runs its transport, and the panels and sheets of the file actions. Main thread only.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QElapsedTimer>
#include <QPointer>

#include "Application/ZTTaggingPresenter.h"
#include "Application/ZTTaggingView.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Ref.h"
#include "UI/Controls/TableDataSource.h"
#include "UI/Controls/TableDelegate.h"
#include "UI/Documents/WindowController.h"
#include "Verdanel/Recording/Timeline/BasicTimelineMarkerProtocol.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;
class DoubleClickableDrvSlider;
class NSDrvTextField;
class ZTArrowCell;
class ZTDocument;
class ZTFileList;
class ZTFileListTable;
class ZTInstrumentTableView;
class ZTSlider;
class ZTProgressSheet;
class ZTSaveController;
class ZTTaggerSettings;
struct ZTTag;
struct ZTTagValue;
class AudioSection;
class BasicTimeline;
class BasicTimelineCoordinator;
class BasicTimelineWidget;
class LoopModel;
namespace foundation {
class Notification;
class UndoManager;
} // namespace foundation
namespace ui {
class DateFormatter;
class StepperField;
class TextField;
} // namespace ui

class ZTUIController : public ui::WindowController,
                       public ui::TableDataSource,
                       public ui::TableDelegate,
                       public BasicTimelineMarkerProtocol,
                       public ZTTaggingView {
public:
    using ValueSender = ZTTaggingPresenter::ValueSender;

    static constexpr double kMinimumTempo = ZTTaggingPresenter::kMinimumTempo;
    static constexpr double kMaximumTempo = ZTTaggingPresenter::kMaximumTempo;
    // The tag of "playheadToBeginning:" that plays from the start as well.
    static constexpr int kAndPlay = 1;
    // The number of items of the transient division pop-up.
    static constexpr int kNumberOfDivisions = 5;

    explicit ZTUIController(ZTDocument& document);
    ~ZTUIController() override;
    // Makes every new tagging document open this window.
    static void install();

    ZTDocument* document() const;
    foundation::UndoManager* undoManager() const;
    ZTFileList* fileList() const { return m_fileList.get(); }
    ZTTaggingPresenter& presenter() const { return *m_presenter; }
    const std::vector<std::string>& sortedCategoryKeys() const { return m_presenter->sortedCategoryKeys(); }
    const std::string& currentInstrumentCategory() const { return m_presenter->currentInstrumentCategory(); }
    void setCurrentInstrumentCategory(const std::string& category);
    // Runs a widget's action through the window's action boundary: a failure is shown, never
    // passed on to the toolkit.
    bool act(std::string_view action, const std::function<void()>& body);
    // Any file edited; any selected file edited. Text typed into a tag field and not yet taken
    // counts as an edit of the selected files.
    bool isEditing() const;
    bool isCurrentlyEditing() const;
    bool hasUncommittedText() const;
    // Takes the text typed into the tag fields as their values (the edits they make).
    void commitEditing();

    // Selection.
    void noFileSelected();
    void oneFileSelected(const std::string& path);
    void multipleFilesSelected(const std::vector<std::string>& paths);
    void fileStatusChanged();
    // Null path: no file.
    void bindToFile(const std::string* path);
    void bindToFiles(const std::vector<std::string>& paths);
    void enableBatchTagging(bool flag);

    // ---- ZTTaggingView ----
    void setTagState(const ZTTag& tag, bool flag, const ZTTagValue& value) override;
    void setInstrumentState(bool flag, const std::string& category, const std::string& instrument) override;
    void setStyleState(bool flag, int tag, int value) override;
    void setTransientDivisionState(bool flag, int division) override;
    void setTransientDetectionState(bool flag, int percent) override;
    void showInformation(ZTTaggerSettings* tagger) override;
    void showOneShotState(bool oneShot) override;
    void enableBatchCheckBoxes(bool flag) override;
    void enableTransientSettings(bool flag) override;
    void showFileButtons(bool save, bool saveAll, bool remove) override;
    void showDocumentEdited(bool edited) override;
    void showProgress(
        Work work, const std::string& title, const std::string& detail, std::size_t done, std::size_t total) override;
    void endProgress(Work work) override;
    void keepResponsive() override;
    void reportDamagedFiles(const std::vector<std::pair<std::string, std::string>>& files) override;
    void refuseNumberOfBeats(int beats) override;
    void showTempo(float tempo, bool inField, bool onSlider) override;
    void showGain(float decibels, bool inField, bool onSlider) override;
    void showPlaybackKey(int key) override;
    void showPlaybackKeyTransposes(bool transposes) override;
    void previewSectionDidChange(AudioSection* section) override;
    void showTransport(Transport transport) override;
    void showPreviewProblem(const std::string& text) override;
    void showPlayhead(double beats) override;
    void previewLengthDidChange(double beats) override;
    void reportCurrentException(std::string_view action) override;
    // Rows of the names among the sorted categories and that category's instruments; -1 for
    // none (an empty or unknown name).
    void index(
        int* instrumentIndex, const std::string& instrument, int* categoryIndex, const std::string& category) const;

    // Edits of every selected file, each one undo step (the menus' and the scripts' own).
    void changeAuthor(const std::string& author);
    void changeComment(const std::string& comment);
    void changeKey(int tag);
    void changeScale(int tag);
    void changeTimeSignature(int tag);
    void changeInstrument(int row);
    void changeInstrumentCategory(int row);
    void changeGenre(int tag);
    void changeStyle(int pair, int value);
    void rotateStyle(int pair);
    void changeNumberBeats(double beats);
    // Whether the number of beats gives a tempo within the limits over a file of that length;
    // a number or length that is not finite gives none.
    static bool isAcceptableNumberOfBeats(double beats, double seconds);

    // Batch flags.
    void setBatchAll(bool flag);
    void batchTag(int tag, bool state);
    void changeBatchAll(int tag);
    void updateBatch(int tag, bool state);

    // Focus and file actions.
    void changeFocus(int tag);
    void selectAllFiles();
    void openFiles();
    void previousFile();
    void nextFile();
    void removeSelectedFiles();
    void revertDocumentToSaved();
    // The path as the user reads it: "/home/ann/Loops/file.aif".
    static std::string macPathFromUnixPath(const std::string& path);

    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, foundation::Object* sender) override;
    bool validateMenuItem(const ui::MenuItem& item) override;

    // Category and instrument tables.
    int numberOfRowsInTableView(ui::TableView& tableView) override;
    QVariant objectValueForTableColumn(ui::TableView& tableView, ui::TableColumn& column, int row) override;
    void willDisplayCell(ui::TableView& tableView, ui::Cell& cell, ui::TableColumn& column, int row) override;

    // ---- Preview and transients (ZTUIController+Transport.cpp) ----
    LoopModel* model() const { return m_presenter->model(); }
    BasicTimeline* timeline() const { return m_timeline; }
    BasicTimelineCoordinator* coordinator() const { return m_coordinator.get(); }
    AudioSection* currentSection() const { return m_presenter->currentSection(); }
    void setCurrentSection(AudioSection* section);
    void enablePlaybackControls(bool flag);
    // The section that previews the tagger's file, at position 0.
    foundation::Ref<AudioSection> previewSectionForTagger(ZTTaggerSettings* tagger);
    // Transport: the presenter's.
    void play() { m_presenter->play(); }
    void stop() { m_presenter->stop(); }
    void toggleStartStop() { m_presenter->toggleStartStop(); }
    void setPlayhead(double beats) { m_presenter->setPlayhead(beats); }
    void playheadToBeginning() { m_presenter->playheadToBeginning(); }
    bool isPlaying() const { return m_presenter->isPlaying(); }
    double pausedPlayhead() const { return m_presenter->pausedPlayhead(); }
    // Preview settings.
    void changeTempo(ValueSender sender, double value);
    void changeGain(ValueSender sender, double value);
    void changePlaybackKey(ValueSender sender, int value);
    void switchPlaybackSettings();
    float userSetTempo() const { return m_presenter->userSetTempo(); }
    int userSetKey() const { return m_presenter->userSetKey(); }
    // Up and Down that reached the window: the timeline zooms in or out while its tab shows;
    // false when it does not.
    bool zoomTimelineByKey(bool in);
    // Markers: the presenter's, shown on the timeline.
    void setTransientType(int type, std::size_t, double beats) { m_presenter->addMarker(type, beats); }
    void showMarkers() override;
    void scrollToBeats(double beats) override;
    bool shouldCreateMarker() override;
    void didCreateMarker(TimelineMarker* marker) override;
    bool shouldRemoveMarker() override;
    void didRemoveMarker(TimelineMarker* marker) override;
    // Transient settings.
    void changeTransientDivision(ValueSender sender, int value);
    // The stored division's item in the pop-up, which may not show it yet.
    int storedDivisionIndex() const;
    void selectNextTransientDivision();
    void selectPreviousTransientDivision();
    void changeTransientDetection(int percent);
    void changeTransientSensitivity(int delta);
    void sensitivitySliderIsChanging();
    void sensitivitySliderDidChange();
    // After a tag change of the selected file.
    void updatePreviewForBeatsAndSignature();
    void updatePreviewForFileType();

    // ---- Saving (ZTUIController+Saving.cpp) ----
    ZTSaveController* saveController();
    // Answer whether every file asked for was written.
    bool saveChanges();
    bool saveAllChanges();
    void saveDocumentAs();
    void changeSaveLocation();

protected:
    QMainWindow* loadWindow() override;
    void windowDidLoad() override;
    void windowWillClose() override;
    void windowDidBecomeKey() override;
    void makePreviewCurrent();
    void windowDidResignKey() override;

private:
    std::vector<ZTTaggerSettings*> selectedTaggers() const { return m_presenter->selectedTaggers(); }
    // The files a Save writes: those selected, missing ones included.
    std::vector<ZTTaggerSettings*> taggersToSave() const;
    ZTTaggerSettings* firstTagger() const { return m_presenter->firstTagger(); }
    std::vector<std::string> instrumentsOfCategory(const std::string& category) const
    {
        return m_presenter->instrumentsOfCategory(category);
    }
    void installFormatters();
    std::vector<ui::TextField*> tagFields() const;
    // The file buttons as the window's state and the typing in its fields say.
    void updateFileButtons();
    void updateMediaSources();
    void focusTransients();

    QWidget* buildTagsTab();
    // A tag's control of the table: it shows what the presenter says and hands edits to it.
    struct TagControls {
        const ZTTag* tag = nullptr;
        QWidget* widget = nullptr;
        // The radio buttons' group, for a choice shown as radio buttons.
        QButtonGroup* group = nullptr;
        QCheckBox* checkBox = nullptr;
    };
    TagControls buildTagControl(const ZTTag& tag, QWidget* parent);
    const TagControls& controlsOf(int batchTag) const;
    ui::StepperField* numberBeatsField() const;
    QWidget* buildTransientsTab();
    QWidget* buildTransportBar();
    QWidget* buildFileDrawer();
    // Timeline and transport wiring.
    QWidget* buildTimeline(QWidget* parent);
    void setUpPreview();
    void observePreview();
    bool performPreviewAction(std::string_view action, foundation::Object* sender);
    // Every save action goes through the save controller's turn: after any save under way.
    void performSaveAction(std::string_view action);
    void saveAction(std::string_view action);

    ZTDocument* m_documentRef;
    foundation::Ref<ZTTaggingPresenter> m_presenter;
    foundation::Ref<ZTFileList> m_fileList;
    bool m_updatingControls = false;
    // An Open panel of this window is up: a second Ctrl+O (one typed twice before the panel showed,
    // or a key repeated) opens no second panel over it.
    bool m_openPanelUp = false;

    // Information fields.
    QLabel* fileTypeField = nullptr;
    QLabel* fileLengthField = nullptr;
    QLabel* fileDateModField = nullptr;
    QLabel* fileBitDepthField = nullptr;
    QLabel* fileSampleRateField = nullptr;
    QLabel* fileChannelsField = nullptr;
    QLabel* fileTempoField = nullptr;
    QLabel* fileLocationField = nullptr;
    // Tag controls: those of the table, in its order, then the instrument and descriptors.
    std::vector<TagControls> m_tagControls;
    ZTInstrumentTableView* categoryTable = nullptr;
    ZTInstrumentTableView* instrumentTable = nullptr;
    std::array<QButtonGroup*, 9> styleRadios {};
    QComboBox* transientDivisionButton = nullptr;
    ZTSlider* transientDetectionSlider = nullptr;
    // Batch check boxes of the instrument and descriptors.
    QCheckBox* instrumentCheckbox = nullptr;
    QButtonGroup* styleCheckbox = nullptr;
    // Transport.
    QPushButton* playButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* playheadToBeginningButton = nullptr;
    DoubleClickableDrvSlider* tempoSlider = nullptr;
    NSDrvTextField* tempoField = nullptr;
    DoubleClickableDrvSlider* gainSlider = nullptr;
    NSDrvTextField* gainField = nullptr;
    QComboBox* playbackKeyButton = nullptr;
    QLabel* previewProblemField = nullptr;
    // Window.
    QTabWidget* tabs = nullptr;
    unsigned m_focusRequests = 0;
    // The progress of reading a selection of many files that the file list's sheet does not show.
    QPointer<ZTProgressSheet> m_progressSheet;
    QWidget* fileListContainer = nullptr;
    ZTFileListTable* fileListTable = nullptr;
    QDockWidget* drawer = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_saveAllButton = nullptr;
    QPushButton* m_removeFilesButton = nullptr;
    foundation::Ref<ZTArrowCell> m_arrowCell;
    foundation::Ref<ui::DateFormatter> m_dateFormatter;
    // Preview.
    // Owned by the window, which may go first.
    QPointer<BasicTimelineWidget> m_timelineWidget;
    BasicTimeline* m_timeline = nullptr;
    foundation::Ref<BasicTimelineCoordinator> m_coordinator;
    std::vector<foundation::ObserverToken> m_previewObservers;
    foundation::Ref<ZTSaveController> m_saveController;
};
