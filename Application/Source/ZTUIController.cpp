/*
 * Builds the window of one tagging document and ties its controls to a ZTTaggingPresenter. An edit
 * made in a tag control goes through act() to the presenter, while the set...State, show... and
 * enable... methods carry values back into the controls. The m_updatingControls flag is shared by
 * both directions, so that a value put into a control by code is not taken for an edit.
 * loadWindow() creates the widgets, and windowDidLoad() then adds the file list, formatters,
 * preview and observers, which need those widgets. Named actions arrive at performAction(), where
 * save actions are held back while another save is under way.
 */
#include "Application/ZTUIController.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "Application/ZTASCIIOnlyFormatter.h"
#include "Application/ZTAdditions.h"
#include "Application/ZTArrowCell.h"
#include "Application/ZTBatchComparison.h"
#include "Application/ZTDocument.h"
#include "Application/ZTFileList.h"
#include "Application/ZTFileListTable.h"
#include "Application/ZTInstrumentTableView.h"
#include "Application/ZTMainController.h"
#include "Application/ZTMenuValidation.h"
#include "Application/ZTMetalView.h"
#include "Application/ZTNotifications.h"
#include "Application/ZTPathText.h"
#include "Application/ZTProgressSheet.h"
#include "Application/ZTSaveController.h"
#include "Application/ZTSlider.h"
#include "Application/ZTTag.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTWindow.h"
#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Dravune/NSDrvTextField.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ThreadKind.h"
#include "Foundation/UndoManager.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/KeywordDictionary.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Controls/StepperField.h"
#include "UI/Controls/TableColumn.h"
#include "UI/Dialogs/DialogService.h"
#include "UI/Events/Event.h"
#include "UI/Events/KeyboardState.h"
#include "UI/Events/MenuItemSender.h"
#include "UI/Formatters/DateFormatter.h"
#include "Verdanel/DoubleClickableDrvSlider.h"
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"
#include "Verdanel/Recording/Timeline/BasicTimelineWidget.h"
#include "Verdanel/ValidNumberFormatter.h"

namespace {

// The actions that write files or choose where they go.
bool isSaveAction(std::string_view action)
{
    // The names here have to match those saveAction() tells apart. One listed only here would be
    // accepted and then do nothing; one listed only there would skip the wait in
    // performSaveAction() and fall through to the later branches of performAction().
    return action == "saveChanges:" || action == "saveDocument:" || action == "saveAllChanges:"
        || action == "saveDocumentAs:" || action == "changeSaveLocation:";
}

// Denominators of the grid, offered in the pop-up as 1/4 to 1/64. If kNumberOfDivisions grew
// without new values here, the rest of the array would be filled with zeros and the pop-up would
// gain entries reading 1/0.
constexpr int kDivisions[ZTUIController::kNumberOfDivisions] = { 4, 8, 16, 32, 64 };

// Gives 0 for a null sender and for one that is no menu item. Since 0 is also a real tag, an
// action sent without a menu item acts as tag 0: changeFocus:, for instance, then goes to the tags
// tab.
int senderTag(foundation::Object* sender)
{
    auto* item = dynamic_cast<ui::MenuItemSender*>(sender);
    return item ? item->tag() : 0;
}

QString text(const std::string& string) { return QString::fromStdString(string); }
QString localized(const char* key) { return text(LocalizedString::forKey(key)); }

// findData() gives -1 for a tag that no item carries, and setCurrentIndex(-1) leaves the pop-up
// blank, so an unknown value never shows as the one before it. Setting the index this way does not
// emit activated(), the signal the tag pop-ups listen to.
void selectItemWithTag(QComboBox* button, int tag)
{
    const int index = button->findData(tag);
    button->setCurrentIndex(index);
}

QLabel* caption(const char* key, QWidget* parent)
{
    auto* label = new QLabel(localized(key), parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The name may be empty when the caller sets its own afterwards, as the descriptor boxes do.
// Connecting the box is left to the caller.
QCheckBox* batchCheckBox(const char* name, QWidget* parent)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(name);
    box->setToolTip(localized("BATCH_CHECKBOX_TIP"));
    return box;
}

// A line of file information that never takes more room than it has: a text too long for it
// is shown cut in the middle with an ellipsis, and whole in its tool tip.
class ZTInformationField : public QLabel {
public:
    using QLabel::QLabel;
    // The width hint of zero keeps a long path from widening the box or the window; the height is
    // still the label's own, so the row keeps its line.
    QSize minimumSizeHint() const override { return { 0, QLabel::minimumSizeHint().height() }; }
    QSize sizeHint() const override { return { 0, QLabel::sizeHint().height() }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The label keeps its full text and only the drawing is shortened, to the width of the
        // moment, so a wider window shows more without the text being set again. QLabel's own
        // painting is not called, as it would draw the uncut text over this one.
        QPainter painter(this);
        const QRect area = contentsRect();
        // Inside this class text() is the label's own accessor, which hides the helper of the same
        // name that converts strings.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }
};

} // namespace

// The presenter is handed a controller still under construction and with no window, so the
// controls it is to work on do not exist until loadWindow() has run.
ZTUIController::ZTUIController(ZTDocument& document)
    : m_documentRef(&document)
    , m_presenter(foundation::make<ZTTaggingPresenter>(document, *this))
{
    // Made ahead of the window because buildTagsTab() puts this cell in the category column and
    // takes its font for the instrument column.
    m_arrowCell = foundation::make<ZTArrowCell>();
}

// Observation ends first, so that nothing announced during the teardown comes back to a controller
// that is half gone. The timeline and the links between file list and document follow.
ZTUIController::~ZTUIController()
{
    m_presenter->stopObserving();
    m_previewObservers.clear();
    // The timeline shows the preview song: it goes first.
    delete m_timelineWidget.data();
    // A sheet's completion may keep this controller past the close of its document, which then
    // is gone: only a document still attached is told, and the list forgets a closed one.
    auto* attached = dynamic_cast<ZTDocument*>(ui::WindowController::document());
    if (m_fileList) {
        // Cleared only if the document still points at this list; a selection object set by
        // someone else stays in place.
        if (attached && attached->fileSelection() == m_fileList.get())
            attached->setFileSelection(nullptr);
        if (!attached)
            m_fileList->setDocument(nullptr);
    }
}

void ZTUIController::install()
{
    // Hands ZTDocument the functions through which it reaches its window, so they must be set
    // before a document needs a controller. They hold for all documents: each hook gets the
    // document as an argument and looks up its controller at the time of the call.
    MAIN_THREAD;
    ZTDocument::setWindowControllerFactory([](ZTDocument& document) -> foundation::Ref<ui::WindowController> {
        return foundation::make<ZTUIController>(document);
    });
    // A document with no controller, or with one of another class, answers false, the same as a
    // save that did not go through.
    ZTDocument::setSaveAllChanges([](ZTDocument& document) {
        auto* controller = dynamic_cast<ZTUIController*>(document.controller());
        return controller && controller->saveAllChanges();
    });
    // Without a controller there is no save to wait for, so the action runs at once; dropping it
    // would leave the caller waiting for something that never comes.
    ZTDocument::setSaveTurn([](ZTDocument& document, std::function<void()> action) {
        if (auto* controller = dynamic_cast<ZTUIController*>(document.controller()))
            controller->saveController()->runWhenSaved(std::move(action));
        else
            action();
    });
    ZTDocument::setCommitEditing([](ZTDocument& document) {
        if (auto* controller = dynamic_cast<ZTUIController*>(document.controller()))
            controller->commitEditing();
    });
}

// Gives the pointer received at construction, which says nothing about whether the document is
// still open. Code that may run after a close asks ui::WindowController::document() instead, as
// the destructor and the dialog completions do.
ZTDocument* ZTUIController::document() const { return m_documentRef; }

foundation::UndoManager* ZTUIController::undoManager() const
{
    MAIN_THREAD;
    return m_documentRef ? m_documentRef->undoManager() : nullptr;
}

void ZTUIController::setCurrentInstrumentCategory(const std::string& category)
{
    MAIN_THREAD;
    m_presenter->setCurrentInstrumentCategory(category);
}

// The gate through which control handlers run: body executes inside ActionBoundary under the
// action's name, with a null window as long as none is loaded. Callers capture locals by reference
// and read results straight afterwards, so body must have finished, or been given up, by the time
// this returns.
bool ZTUIController::act(std::string_view action, const std::function<void()>& body)
{
    MAIN_THREAD;
    return ui::ActionBoundary::perform(action, isWindowLoaded() ? window() : nullptr, body);
}

void ZTUIController::reportCurrentException(std::string_view action)
{
    MAIN_THREAD;
    ui::ActionBoundary::reportCurrentException(action, isWindowLoaded() ? window() : nullptr);
}

// This one asks about any edited file, isCurrentlyEditing() about the selected ones. Text typed
// but not yet taken counts in both, because it belongs to the selection.
bool ZTUIController::isEditing() const { return m_presenter->isEditing() || hasUncommittedText(); }

bool ZTUIController::isCurrentlyEditing() const { return m_presenter->isCurrentlyEditing() || hasUncommittedText(); }

std::vector<ui::TextField*> ZTUIController::tagFields() const
{
    // The cast holds because buildTagControl() creates a text field for exactly the tags whose
    // control is kTextField. The order is that of m_tagControls.
    std::vector<ui::TextField*> fields;
    for (const TagControls& controls : m_tagControls)
        if (controls.tag->control == ZTTag::Control::kTextField)
            fields.push_back(static_cast<ui::TextField*>(controls.widget));
    return fields;
}

// Finds the entry by the tag's position in ZTTag::all(): the third tag there has index 2 here.
// This needs of() to return a reference into that array and not to a copy, and m_tagControls to be
// filled in the same order, one entry for each tag.
const ZTUIController::TagControls& ZTUIController::controlsOf(int batchTag) const
{
    const ZTTag& tag = ZTTag::of(batchTag);
    return m_tagControls[static_cast<std::size_t>(&tag - ZTTag::all().data())];
}

// Usable once buildTagsTab() has filled m_tagControls, and only while the number of beats is a
// kStepper tag; the cast does not check.
ui::StepperField* ZTUIController::numberBeatsField() const
{
    return static_cast<ui::StepperField*>(controlsOf(ZTDocument::kBatchNumberOfBeats).widget);
}

bool ZTUIController::hasUncommittedText() const
{
    // With no file selected, typed text has no file it could belong to, so it is not counted as an
    // edit.
    if (m_documentRef->taggingState() == ZTDocument::kNoFileSelected)
        return false;
    const std::vector<ui::TextField*> fields = tagFields();
    return std::any_of(
        fields.begin(), fields.end(), [](ui::TextField* field) { return field->isEnabled() && field->isModified(); });
}

void ZTUIController::commitEditing()
{
    MAIN_THREAD;
    if (m_documentRef->taggingState() == ZTDocument::kNoFileSelected)
        return;
    // Picks fields by the same test as hasUncommittedText(), so what made the window count as
    // edited is what gets validated. Fields nobody typed in are passed over and cause no edit.
    for (ui::TextField* field : tagFields())
        if (field->isEnabled() && field->isModified())
            field->validateEditing();
}

// ---- The window ----

QMainWindow* ZTUIController::loadWindow()
{
    MAIN_THREAD;
    // This step creates and connects widgets but reads no file state; the file list and the first
    // values follow in windowDidLoad(). The tabs must come before the drawer only in the sense of
    // layout, as neither uses the other.
    auto* window = new ZTWindow();
    window->setMinimumSize(980, 640);
    auto* metal = new ZTMetalView(window);
    metal->setObjectName("metalView");
    auto* layout = new QVBoxLayout(metal);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->setSpacing(10);
    tabs = new QTabWidget(metal);
    tabs->setObjectName("tabs");
    // The order of these two calls is relied on elsewhere: index 0 means the tags and index 1 the
    // transients in the handler below, in changeFocus(), in zoomTimelineByKey() and in
    // focusTransients().
    tabs->addTab(buildTagsTab(), localized("Tags"));
    tabs->addTab(buildTransientsTab(), localized("Transients"));
    layout->addWidget(tabs, 1);
    layout->addWidget(buildTransportBar());
    window->setCentralWidget(metal);
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [this](int index) {
        if (index == 1)
            focusTransients();
    });

    drawer = new QDockWidget(localized("Files"), window);
    drawer->setObjectName("drawer");
    // Without features the drawer cannot be closed, moved or floated, so the file list is always
    // at hand.
    drawer->setFeatures(QDockWidget::NoDockWidgetFeatures);
    drawer->setWidget(buildFileDrawer());
    window->addDockWidget(Qt::LeftDockWidgetArea, drawer);
    return window;
}

QWidget* ZTUIController::buildFileDrawer()
{
    // Created without a parent, since setWidget() in loadWindow() makes the dock its owner. The
    // name is kept in a member because the drawer's other parts are built as its children.
    fileListContainer = new QWidget();
    fileListContainer->setObjectName("fileListContainer");
    auto* layout = new QVBoxLayout(fileListContainer);
    layout->setContentsMargins(8, 4, 8, 8);
    layout->setSpacing(8);
    fileListTable = new ZTFileListTable(fileListContainer);
    fileListTable->setObjectName("fileListTable");
    fileListTable->setEmptyHint(localized("LIST_EMPTY_HINT"));
    layout->addWidget(fileListTable, 1);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(6);
    m_saveButton = new QPushButton(localized("SAVE_BUTTON"), fileListContainer);
    m_saveButton->setObjectName("m_saveButton");
    m_saveAllButton = new QPushButton(localized("SAVE_ALL_BUTTON"), fileListContainer);
    m_saveAllButton->setObjectName("m_saveAllButton");
    m_removeFilesButton = new QPushButton(localized("REMOVE_BUTTON"), fileListContainer);
    m_removeFilesButton->setObjectName("m_removeFilesButton");
    // A click on them leaves the keyboard in the field being typed in: Save and Save All turn
    // grey once they have saved, and the keyboard would go on to whatever control comes next.
    for (QPushButton* button : { m_saveButton, m_saveAllButton, m_removeFilesButton }) {
        button->setFocusPolicy(Qt::TabFocus);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // Save and Save All are sent as named actions, so performAction() can put them through the
    // wait in performSaveAction(). Remove has its own handling of a running save and is called
    // directly, inside act().
    QObject::connect(
        m_saveButton, &QPushButton::clicked, m_saveButton, [this] { tryToPerform("saveChanges:", nullptr); });
    QObject::connect(
        m_saveAllButton, &QPushButton::clicked, m_saveAllButton, [this] { tryToPerform("saveAllChanges:", nullptr); });
    QObject::connect(m_removeFilesButton, &QPushButton::clicked, m_removeFilesButton,
        [this] { act("removeSelectedFiles:", [this] { removeSelectedFiles(); }); });
    return fileListContainer;
}

QWidget* ZTUIController::buildTagsTab()
{
    auto* page = new QWidget();
    page->setObjectName("tagsTab");
    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(12, 12, 12, 12);
    columns->setSpacing(16);

    // Left: what the file is, then its texts and musical tags.
    auto* left = new QVBoxLayout();
    left->setSpacing(12);
    auto* information = new QGroupBox(localized("FILE_INFORMATION"), page);
    auto* infoGrid = new QGridLayout(information);
    infoGrid->setHorizontalSpacing(8);
    infoGrid->setVerticalSpacing(4);
    // Two columns of short values, then the date and the location across the width, each on one
    // line: what a field holds never changes the box's size, so the tags and the right-hand side
    // stay where they are whatever file (or none) is shown.
    const struct {
        // Each row names a caption, the member that will hold the label, the label's object name
        // and its grid cell. The member is given by address so that the loop below can fill it in.
        const char* key;
        QLabel** field;
        const char* name;
        int row;
        int column;
    } infoFields[] = { { "TYPE_LABEL", &fileTypeField, "fileTypeField", 0, 0 },
        { "LENGTH_LABEL", &fileLengthField, "fileLengthField", 1, 0 },
        { "BIT_DEPTH_LABEL", &fileBitDepthField, "fileBitDepthField", 2, 0 },
        { "SAMPLE_RATE_LABEL", &fileSampleRateField, "fileSampleRateField", 0, 2 },
        { "CHANNELS_LABEL", &fileChannelsField, "fileChannelsField", 1, 2 },
        { "TEMPO_LABEL", &fileTempoField, "fileTempoField", 2, 2 },
        { "DATE_LABEL", &fileDateModField, "fileDateModField", 3, 0 },
        { "LOCATION_LABEL", &fileLocationField, "fileLocationField", 4, 0 } };
    for (const auto& entry : infoFields) {
        auto* field = new ZTInformationField(information);
        field->setObjectName(entry.name);
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Plain text keeps a file name that contains angle brackets from being read by the label
        // as markup.
        field->setTextFormat(Qt::PlainText);
        // Together with the zero width hint, this leaves the width of the field to the stretch of
        // its column and not to what it holds.
        field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        *entry.field = field;
        // Rows 0 to 2 hold two caption and value pairs, in columns 0-1 and 2-3. From row 3 on
        // there is one pair, whose value covers columns 1 to 3: the location starts at row 4,
        // column 1, and is three columns wide.
        const bool wide = entry.row >= 3;
        infoGrid->addWidget(caption(entry.key, information), entry.row, entry.column);
        infoGrid->addWidget(field, entry.row, entry.column + 1, 1, wide ? 3 : 1);
    }
    infoGrid->setColumnStretch(1, 1);
    infoGrid->setColumnStretch(3, 1);
    left->addWidget(information);

    auto* tagsBox = new QGroupBox(localized("TAGS"), page);
    auto* grid = new QGridLayout(tagsBox);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    // A null box leaves the third column empty, for tags that have no batch check box.
    auto addRow = [&](int at, const char* key, QWidget* control, QCheckBox* box) {
        grid->addWidget(caption(key, tagsBox), at, 0);
        grid->addWidget(control, at, 1);
        if (box)
            grid->addWidget(box, at, 2);
    };
    int at = 0;
    for (const ZTTag& tag : ZTTag::all()) {
        TagControls controls = buildTagControl(tag, tagsBox);
        if (tag.checkBoxName)
            controls.checkBox = batchCheckBox(tag.checkBoxName, tagsBox);
        addRow(at++, tag.labelKey, controls.widget, controls.checkBox);
        // Pushed for tags with and without a check box alike, in the order of ZTTag::all().
        // controlsOf() and setTagState() index by position, so leaving one out would shift the
        // controls of the tags behind it.
        m_tagControls.push_back(controls);
    }
    grid->setColumnStretch(1, 1);
    left->addWidget(tagsBox);
    left->addStretch(1);
    columns->addLayout(left, 11);

    // Right: instrument, then the descriptor pairs.
    auto* right = new QVBoxLayout();
    right->setSpacing(12);
    auto* instrumentBox = new QGroupBox(localized("INSTRUMENT"), page);
    auto* instrumentLayout = new QGridLayout(instrumentBox);
    categoryTable = new ZTInstrumentTableView(0, instrumentBox);
    categoryTable->setObjectName("categoryTable");
    instrumentTable = new ZTInstrumentTableView(1, instrumentBox);
    instrumentTable->setObjectName("instrumentTable");
    // Each table is told of the other, which is why both are created before either is linked.
    categoryTable->setOtherTableView(instrumentTable);
    instrumentTable->setOtherTableView(categoryTable);
    for (ZTInstrumentTableView* table : { categoryTable, instrumentTable }) {
        auto column = foundation::make<ui::TableColumn>(table == categoryTable ? "CategoryColumn" : "InstrumentColumn");
        column->setHeaderTitle(localized(table == categoryTable ? "CATEGORY_COLUMN" : "INSTRUMENT_COLUMN"));
        // The category column draws with the arrow cell; the instrument column keeps its plain
        // cell and takes over just the font, so both lists look alike.
        if (table == categoryTable)
            column->setDataCell(m_arrowCell);
        else
            column->dataCell().setFont(m_arrowCell->font());
        // Column, data source and delegate are in place before awakeFromNib() is called on the
        // table.
        table->addTableColumn(column);
        table->setDataSource(this);
        table->setDelegate(this);
        table->awakeFromNib();
        table->setMinimumHeight(150);
        table->setShouldSelectRow([](int) { return true; });
    }
    // Rows are also selected by code, in setInstrumentState() and changeInstrumentCategory(). The
    // flag is up then, and without this test showing a file could write the shown category back as
    // an edit.
    categoryTable->setAction([this](ZTInstrumentTableView& table) {
        if (!m_updatingControls)
            act("changeInstrumentCategory:", [&] { changeInstrumentCategory(table.selectedRow()); });
    });
    instrumentTable->setAction([this](ZTInstrumentTableView& table) {
        if (!m_updatingControls)
            act("changeInstrument:", [&] { changeInstrument(table.selectedRow()); });
    });
    instrumentCheckbox = batchCheckBox("instrumentCheckbox", instrumentBox);
    instrumentLayout->addWidget(categoryTable, 0, 0);
    instrumentLayout->addWidget(instrumentTable, 0, 1);
    instrumentLayout->addWidget(instrumentCheckbox, 0, 2, Qt::AlignTop);
    right->addWidget(instrumentBox, 1);

    auto* descriptorBox = new QGroupBox(localized("DESCRIPTORS"), page);
    auto* descriptors = new QGridLayout(descriptorBox);
    descriptors->setHorizontalSpacing(10);
    descriptors->setVerticalSpacing(2);
    styleCheckbox = new QButtonGroup(descriptorBox);
    styleCheckbox->setObjectName("styleCheckbox");
    // Not exclusive, because the boxes are independent of each other; the group serves to find a
    // box by its tag and to report clicks through one signal.
    styleCheckbox->setExclusive(false);
    for (int pair = 0; pair < ZTTaggerSettings::kNumberOfStyles; ++pair) {
        auto* group = new QButtonGroup(descriptorBox);
        group->setObjectName(QString("style%1Radio").arg(pair + 1));
        // Three buttons for each pair: 1 stands for its first word, -1 for its second, and 0,
        // which has no title but a tool tip, for neither.
        const struct {
            int value;
            QString title;
        } cells[] = { { 1, localized(ZTTaggerSettings::styleWord(pair, true)) }, { 0, QString() },
            { -1, localized(ZTTaggerSettings::styleWord(pair, false)) } };
        int column = 0;
        for (const auto& cell : cells) {
            auto* button = new QRadioButton(cell.title, descriptorBox);
            button->setObjectName(QString("style%1Value%2").arg(pair + 1).arg(cell.value));
            if (cell.value == 0)
                button->setToolTip(localized("DESCRIPTOR_NONE"));
            group->addButton(button, cell.value);
            descriptors->addWidget(button, pair, column++, cell.value == 0 ? Qt::AlignHCenter : Qt::AlignLeft);
        }
        styleRadios[static_cast<std::size_t>(pair)] = group;
        auto* box = batchCheckBox("", descriptorBox);
        box->setObjectName(QString("styleCheckbox%1").arg(10 + pair));
        // The button's id is its batch tag, 10 plus the number of the pair, so pair 3 has tag 13.
        // setStyleState() subtracts the same 10 to get back to the pair.
        styleCheckbox->addButton(box, 10 + pair);
        descriptors->addWidget(box, pair, 3);
        // The pair is captured by value; the loop variable is gone by the time a button is
        // clicked.
        QObject::connect(group, &QButtonGroup::idClicked, group, [this, pair](int value) {
            if (!m_updatingControls)
                act("changeStyle:", [&] { changeStyle(pair, value); });
        });
    }
    // The middle button (neither word) sits apart from both words.
    descriptors->setColumnMinimumWidth(1, 48);
    descriptors->setColumnStretch(0, 1);
    descriptors->setColumnStretch(2, 1);
    right->addWidget(descriptorBox);
    columns->addLayout(right, 10);

    // Batch check boxes.
    for (const TagControls& controls : m_tagControls) {
        // Tags without a batch check box have a null pointer here.
        if (!controls.checkBox)
            continue;
        const int tag = controls.tag->tag;
        // Listens to clicked(), which setChecked() does not emit, so the state that check() sets
        // does not come back as a choice of the user.
        QObject::connect(controls.checkBox, &QCheckBox::clicked, controls.checkBox, [this, tag](bool checked) {
            if (!m_updatingControls)
                act("batchTag:", [&] { batchTag(tag, checked); });
        });
    }
    QObject::connect(instrumentCheckbox, &QCheckBox::clicked, instrumentCheckbox, [this](bool checked) {
        if (!m_updatingControls)
            act("batchTag:", [&] { batchTag(ZTDocument::kBatchInstrument, checked); });
    });
    // The signal carries only the id, so the new state is read from the button. The id is already
    // the batch tag.
    QObject::connect(styleCheckbox, &QButtonGroup::idClicked, styleCheckbox, [this](int tag) {
        if (!m_updatingControls)
            act("batchTag:", [&] { batchTag(tag, styleCheckbox->button(tag)->isChecked()); });
    });
    return page;
}

ZTUIController::TagControls ZTUIController::buildTagControl(const ZTTag& tag, QWidget* parent)
{
    // The handlers below keep a reference to the tag and TagControls keeps its address. The tag
    // passed in must therefore be an element of a list that outlives the widgets, not a temporary.
    TagControls controls { &tag };
    // Each control hands what the user chose to the presenter as the tag's value.
    auto change = [this, &tag](const std::string& action, const ZTTagValue& value) {
        // The guard matters most for the stepper, whose signal also fires when code sets its
        // value. An edit by the user is run through act() under the name the control passes.
        if (!m_updatingControls)
            act(action, [&] { m_presenter->changeTag(tag, value); });
    };
    switch (tag.control) {
    case ZTTag::Control::kTextField: {
        auto* field = new NSDrvTextField(parent);
        field->setObjectName(tag.controlName);
        field->setFormatter(foundation::make<ZTASCIIOnlyFormatter>());
        // Fires for text the field has taken, not for each key. The field's object name doubles as
        // the name of the action, and the buttons are refreshed afterwards because the text is no
        // longer pending but part of the tag.
        QObject::connect(field, &ui::TextField::triggered, field, [this, change](ui::TextField* sender) {
            change(
                sender->objectName().toStdString(), ZTTagValue::ofText(sender->objectValue().toString().toStdString()));
            updateFileButtons();
        });
        // textEdited() comes with typing and not with text set by code. It lets Save light up at
        // the first key, before the text has been taken.
        QObject::connect(field, &QLineEdit::textEdited, field, [this] { updateFileButtons(); });
        controls.widget = field;
        break;
    }
    case ZTTag::Control::kPopUp: {
        auto* button = new QComboBox(parent);
        button->setObjectName(tag.controlName);
        for (const ZTTag::Choice& choice : tag.choices(*m_documentRef))
            button->addItem(text(choice.title), choice.value);
        // activated() is emitted for a choice of the user only, so selectItemWithTag() can change
        // the pop-up without causing an edit. The value comes from the item's data and not from
        // its position.
        QObject::connect(button, &QComboBox::activated, button, [button, change](int index) {
            change(button->objectName().toStdString(), ZTTagValue::ofNumber(button->itemData(index).toInt()));
        });
        controls.widget = button;
        break;
    }
    case ZTTag::Control::kRadioButtons: {
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        // The buttons sit in the row widget, while the group is what maps a value to its button.
        // setTagState() uses the group, and the grid places the row.
        controls.group = new QButtonGroup(parent);
        controls.group->setObjectName(tag.controlName);
        for (const ZTTag::Choice& choice : tag.choices(*m_documentRef)) {
            auto* radio = new QRadioButton(text(choice.title), row);
            radio->setObjectName(choice.name);
            controls.group->addButton(radio, choice.value);
            layout->addWidget(radio);
        }
        layout->addStretch(1);
        QObject::connect(controls.group, &QButtonGroup::idClicked, controls.group,
            [&tag, change](int value) { change(tag.controlName, ZTTagValue::ofNumber(value)); });
        controls.widget = row;
        break;
    }
    case ZTTag::Control::kStepper: {
        auto* field = new ui::StepperField(parent);
        field->setObjectName(tag.controlName);
        // The spin box keeps values within 1 to 999. installFormatters() reads these limits back
        // for its formatter, so this is the one place to change them.
        field->setRange(1, 999);
        // With tracking off, typing 16 gives one change to 16; with it on, the file would first be
        // given 1 beat.
        field->setKeyboardTracking(false);
        field->setMaximumWidth(90);
        // valueChanged() is also emitted by setValue(). Code that sets this field has to raise
        // m_updatingControls around the call, as setTagState() and refuseNumberOfBeats() do.
        QObject::connect(field, &QSpinBox::valueChanged, field,
            [&tag, change](int value) { change(tag.controlName, ZTTagValue::ofNumber(value)); });
        controls.widget = field;
        break;
    }
    }
    return controls;
}

QWidget* ZTUIController::buildTransientsTab()
{
    auto* page = new QWidget();
    page->setObjectName("transientsTab");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* controls = new QHBoxLayout();
    controls->setSpacing(8);
    controls->addWidget(new QLabel(localized("DIVISION_LABEL"), page));
    transientDivisionButton = new QComboBox(page);
    transientDivisionButton->setObjectName("transientDivisionButton");
    // Division 0: transients where the attacks are, on no grid; a file that stores none shows it.
    transientDivisionButton->addItem(localized("DIVISION_NONE"), 0);
    // The number kept with each item is the denominator, and selectItemWithTag() looks for that,
    // so entries can be reordered freely as far as showing a file's division goes.
    for (int division : kDivisions)
        transientDivisionButton->addItem(QString("1/%1").arg(division), division);
    controls->addWidget(transientDivisionButton);
    controls->addSpacing(16);
    controls->addWidget(new QLabel(localized("SENSITIVITY_LABEL"), page));
    transientDetectionSlider = new ZTSlider(page);
    transientDetectionSlider->setObjectName("transientDetectionSlider");
    transientDetectionSlider->setMinValue(0.0);
    // The slider counts in percent, which is what setTransientDetectionState() hands it.
    transientDetectionSlider->setMaxValue(100.0);
    transientDetectionSlider->setMinimumWidth(200);
    controls->addWidget(transientDetectionSlider);
    controls->addStretch(1);
    layout->addLayout(controls);
    // buildTimeline() has to come before the focus proxy is set, as the proxy is taken from
    // m_timelineWidget.
    layout->addWidget(buildTimeline(page), 1);
    // Choosing the tab puts the keys on the timeline: Up and Down zoom it, the arrows nudge markers.
    page->setFocusProxy(&m_timelineWidget->timelineView());
    return page;
}

QWidget* ZTUIController::buildTransportBar()
{
    auto* bar = new QWidget();
    bar->setObjectName("transportBar");
    // The controls in a row, and below them, while the preview cannot play, why.
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    auto* layout = new QHBoxLayout();
    layout->setSpacing(8);
    rows->addLayout(layout);
    // Captures the bar alone, so the three buttons share one parent and take their icons from its
    // style.
    auto button = [bar](const char* name, QStyle::StandardPixmap icon, const char* tip) {
        auto* created = new QPushButton(bar);
        created->setObjectName(name);
        created->setIcon(bar->style()->standardIcon(icon));
        created->setToolTip(localized(tip));
        return created;
    };
    playheadToBeginningButton = button("playheadToBeginningButton", QStyle::SP_MediaSkipBackward, "TO_BEGINNING_TIP");
    playButton = button("playButton", QStyle::SP_MediaPlay, "PLAY_TIP");
    stopButton = button("stopButton", QStyle::SP_MediaStop, "STOP_TIP");
    layout->addWidget(playheadToBeginningButton);
    layout->addWidget(playButton);
    layout->addWidget(stopButton);
    layout->addSpacing(16);

    auto slider = [bar](const char* name, double minimum, double maximum) {
        auto* created = new DoubleClickableDrvSlider(Qt::Horizontal, bar);
        created->setObjectName(name);
        created->setMinValue(minimum);
        created->setMaxValue(maximum);
        created->setMinimumWidth(140);
        return created;
    };
    auto valueField = [bar](const char* name) {
        auto* field = new NSDrvTextField(bar);
        field->setObjectName(name);
        field->setFixedWidth(72);
        field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return field;
    };
    layout->addWidget(new QLabel(localized("TEMPO_LABEL"), bar));
    // The limits are read from the preferences once, when the bar is built. The tempo field's
    // formatter uses the same two keys, so slider and field accept the same range.
    tempoSlider = slider("tempoSlider", LoopPreferences::floatForKey(LoopMinimumTempoKey),
        LoopPreferences::floatForKey(LoopMaximumTempoKey));
    tempoField = valueField("tempoField");
    layout->addWidget(tempoSlider);
    layout->addWidget(tempoField);
    layout->addSpacing(16);
    layout->addWidget(new QLabel(localized("GAIN_LABEL"), bar));
    // The gain slider's value is its position along the fader's taper.
    gainSlider = slider("gainSlider", 0.0, 1.0);
    // The field works within the minimum and maximum gain of the preferences and is labelled in
    // decibels, while the slider runs from 0 to 1. The two therefore need a conversion between
    // them, unlike slider and field of the tempo.
    gainField = valueField("gainField");
    layout->addWidget(gainSlider);
    layout->addWidget(gainField);
    layout->addWidget(new QLabel(localized("DECIBELS_UNIT"), bar));
    layout->addSpacing(16);
    layout->addWidget(new QLabel(localized("PLAYBACK_KEY_LABEL"), bar));
    playbackKeyButton = new QComboBox(bar);
    playbackKeyButton->setObjectName("playbackKeyButton");
    // Tags are the song's keys: 0 is A, 3 is C, 12 plays every file in its own key.
    playbackKeyButton->addItem(localized("KEY_FILE"), 12);
    // The names start at C while tag 0 is A, hence the shift by 3: i = 0 gives tag 3, i = 8 gives
    // 11, and i = 9 wraps round to 0. The tags 0 to 11 are each used once, which leaves 12 free
    // for the entry above.
    for (int i = 0; i < 12; ++i)
        playbackKeyButton->addItem(ZTTaggerSettings::kKeyNames[i], (i + 3) % 12);
    layout->addWidget(playbackKeyButton);
    layout->addStretch(1);
    previewProblemField = new QLabel(bar);
    previewProblemField->setObjectName("previewProblemField");
    previewProblemField->setWordWrap(true);
    previewProblemField->hide();
    rows->addWidget(previewProblemField);
    return bar;
}

void ZTUIController::windowDidLoad()
{
    // The order counts: the file list needs the table built in loadWindow(), the controls are put
    // into the state for no file, and observing starts last, when formatters and preview are there
    // for whatever is announced.
    QMainWindow* main = window();
    main->setObjectName("MainWindow");
    // Kept wholly on the screen, the first time too (WindowFrame).
    setFrameAutosaveName("MainWindow");
    m_fileList = foundation::make<ZTFileList>(m_documentRef, fileListTable, main);
    // Stopping a long read is the presenter's business, so the sheet's Cancel is passed on to it;
    // showProgress() does the same for the window's own sheet.
    m_fileList->setCancelHandler([this] { m_presenter->cancelLongWork(); });
    // A path the document is asked to read goes into the list like files chosen in the panel, as a
    // list of one.
    m_documentRef->setFileReader([this](const std::string& path) { m_fileList->addFiles({ path }); });

    tabs->setCurrentIndex(0);
    m_presenter->bindToFile(nullptr);
    enableBatchTagging(false);
    m_documentRef->setTaggingState(ZTDocument::kNoFileSelected);
    m_presenter->setBatchAll(false);
    // No file yet: nothing to save or remove.
    showFileButtons(false, false, false);
    drawer->setMinimumWidth(250);
    main->resizeDocks({ drawer }, { 250 }, Qt::Horizontal);

    installFormatters();
    setUpPreview();
    m_presenter->observe(m_fileList.get());
    observePreview();
    // The question whether to show the panel is settled when the timer fires, 200 ms later, and
    // not now. Files may have arrived by then, in which case it stays away. The window is the
    // timer's context, so nothing happens if it is destroyed first.
    if (LoopPreferences::boolForKey(ZTOpenPanelOnLaunchKey)) {
        // Files being added (from the command line) count as opened, though none is listed yet.
        QTimer::singleShot(200, main, [this] {
            if (m_fileList && m_fileList->files().empty() && !m_fileList->isAddingFiles())
                openFiles();
        });
    }
}

void ZTUIController::installFormatters()
{
    // Until this has run, showInformation() finds no date formatter and shows an empty date.
    m_dateFormatter = ui::DateFormatter::withStoredFormat();
    auto number = [](const char* format, double minimum, double maximum) {
        auto formatter = foundation::make<ValidNumberFormatter>();
        formatter->setFormat(QString::fromLatin1(format));
        formatter->setMinimumFromDouble(minimum);
        formatter->setMaximumFromDouble(maximum);
        return formatter;
    };
    // The limits come from the stepper itself, so the formatter cannot drift away from its range.
    // Beats are whole numbers, hence no floats.
    auto beats = number("##0;0;-##0", numberBeatsField()->minimum(), numberBeatsField()->maximum());
    beats->setAllowsFloats(false);
    numberBeatsField()->setFormatter(beats);
    // The three parts of the format stand for positive, zero and negative values. The gain format
    // below differs in carrying a plus sign in its first part, so a boost can be told from a cut.
    tempoField->setFormatter(number("##0.000;0;-##0.000", LoopPreferences::doubleForKey(LoopMinimumTempoKey),
        LoopPreferences::doubleForKey(LoopMaximumTempoKey)));
    gainField->setFormatter(number("+##0.00;0.00;-##0.00", LoopPreferences::doubleForKey(LoopMinimumGainKey),
        LoopPreferences::doubleForKey(LoopMaximumGainKey)));
}

void ZTUIController::windowWillClose()
{
    // Closing one window stops the transport, with this controller as the sender of the
    // notification. When the application is quitting, nothing is posted.
    if (!ZTMainController::applicationIsTerminating())
        foundation::NotificationCenter::defaultCenter().post(ZTStopTransportNotification, this);
}

void ZTUIController::windowDidBecomeKey()
{
    // The preview is made current first; after that, files that changed while the user was in
    // another window are read again.
    makePreviewCurrent();
    updateMediaSources();
}

void ZTUIController::windowDidResignKey()
{
    // Playing ends when the window loses the keyboard, without the test for termination that
    // windowWillClose() makes.
    foundation::NotificationCenter::defaultCenter().post(ZTStopTransportNotification, this);
    updateMediaSources();
}

void ZTUIController::updateMediaSources()
{
    m_presenter->readChangedFilesAgain();
    // Repaints just the tab in front, after the presenter has had its chance to read changed
    // files.
    tabs->currentWidget()->update();
}

// ---- Selection ----

void ZTUIController::noFileSelected() { m_presenter->noFileSelected(); }

void ZTUIController::oneFileSelected(const std::string& path) { m_presenter->oneFileSelected(path); }

void ZTUIController::multipleFilesSelected(const std::vector<std::string>& paths)
{
    MAIN_THREAD;
    m_presenter->multipleFilesSelected(paths);
}

void ZTUIController::fileStatusChanged() { m_presenter->fileStatusChanged(); }

void ZTUIController::bindToFile(const std::string* path) { m_presenter->bindToFile(path); }

void ZTUIController::bindToFiles(const std::vector<std::string>& paths) { m_presenter->bindToFiles(paths); }

void ZTUIController::showProgress(
    Work work, const std::string& title, const std::string& detail, std::size_t done, std::size_t total)
{
    MAIN_THREAD;
    // The detail is a path in Unix form and is converted for display. An empty one stays empty and
    // is not put through the conversion.
    const std::string shown = detail.empty() ? std::string() : macPathFromUnixPath(detail);
    // Progress can show in three places, tried in this order: the save controller's sheet for
    // saving, the file list's own sheet if the list takes the report, and otherwise a sheet of
    // this window.
    if (work == Work::kSavingFiles) {
        saveController()->showSaveProgress(shown, done, total);
        return;
    }
    // Files that came in through the list show on its sheet; a selection of many files on a
    // sheet of the window's own.
    if (m_fileList && m_fileList->showReadingProgress(title, shown, done, total))
        return;
    // Made on first need and then kept for later work, with the window as its parent.
    if (!m_progressSheet) {
        m_progressSheet = new ZTProgressSheet(window(), QStringLiteral("readingProgress"));
        m_progressSheet->setCancelHandler([this] { m_presenter->cancelLongWork(); });
    }
    // This method is called again and again during one piece of work. Only the first call begins
    // the sheet and sets its title; later ones change detail and count, so a new title is not
    // shown until endProgress() has closed it.
    if (!m_progressSheet->isVisible())
        m_progressSheet->begin(text(title));
    m_progressSheet->setDetail(text(shown));
    m_progressSheet->setProgress(done, total);
}

void ZTUIController::endProgress(Work work)
{
    MAIN_THREAD;
    if (work == Work::kSavingFiles) {
        saveController()->endSaveProgress();
        return;
    }
    // Only the window's own sheet is ended here. It is null if the work showed its progress
    // elsewhere.
    if (m_progressSheet)
        m_progressSheet->end();
}

void ZTUIController::keepResponsive()
{
    MAIN_THREAD;
    // With a sheet up the window takes no input but the sheet's Cancel; without one, what the
    // user does waits for the work to end, and only drawing and timers go on.
    const bool sheet = QApplication::activeModalWidget() != nullptr;
    // Events are handled inside the call of the running work, so an action can begin before that
    // work has returned. performSaveAction() allows for this by making a second save wait.
    QCoreApplication::processEvents(sheet ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

void ZTUIController::reportDamagedFiles(const std::vector<std::pair<std::string, std::string>>& files)
{
    MAIN_THREAD;
    // While files are being opened, the list tells them with those it could not open.
    if (files.empty() || (m_fileList && m_fileList->reportDamaged(files)))
        return;
    ui::ActionBoundary::report(ZTFileList::damagedFailure(files), isWindowLoaded() ? window() : nullptr);
}

void ZTUIController::showInformation(ZTTaggerSettings* tagger)
{
    MAIN_THREAD;
    // Null stands for nothing to describe: texts and tool tips are emptied, the latter so that the
    // path of the last file does not linger under the pointer.
    if (!tagger) {
        for (QLabel* field : { fileTypeField, fileLengthField, fileDateModField, fileBitDepthField, fileSampleRateField,
                 fileChannelsField, fileTempoField, fileLocationField }) {
            field->clear();
            field->setToolTip({});
        }
        return;
    }
    fileTypeField->setText(text(tagger->fileType()));
    fileLengthField->setText(text(tagger->fileLength()));
    // The date is asked of the file system each time and not taken from the tagger, so it follows
    // changes made to the file outside the application.
    const QDateTime modified = QFileInfo(text(tagger->fileLocation())).lastModified();
    fileDateModField->setText(m_dateFormatter ? m_dateFormatter->stringForObjectValue(modified) : QString());
    fileBitDepthField->setText(text(tagger->fileBitDepth()));
    fileSampleRateField->setText(text(tagger->fileSampleRate()));
    fileChannelsField->setText(text(tagger->fileChannels()));
    // A one-shot has no tempo, and a tagger may have no audio source; both show as 0.000. The test
    // for the source comes before it is used. A tempo of 120 shows as 120.000.
    const double tempo = tagger->isOneShot() || !tagger->audioSource() ? 0.0 : tagger->audioSource()->tempo();
    fileTempoField->setText(QString::number(tempo, 'f', 3));
    fileLocationField->setText(text(tagger->fileLocationForDisplay()));
    // What does not fit is in the tool tip.
    for (QLabel* field : { fileDateModField, fileLocationField })
        field->setToolTip(field->text());
}

void ZTUIController::showOneShotState(bool oneShot)
{
    MAIN_THREAD;
    // Beats, division and sensitivity go together, as a one-shot has no beat for any of them to
    // refer to. This only greys the controls and leaves their values.
    numberBeatsField()->setEnabled(!oneShot);
    transientDivisionButton->setEnabled(!oneShot);
    transientDetectionSlider->setEnabled(!oneShot);
}

void ZTUIController::enableBatchTagging(bool flag)
{
    MAIN_THREAD;
    // The file information is emptied for either value of the flag; the flag decides about the
    // check boxes alone.
    showInformation(nullptr);
    enableBatchCheckBoxes(flag);
}

void ZTUIController::enableBatchCheckBoxes(bool flag)
{
    MAIN_THREAD;
    // Changes whether the boxes can be clicked, not whether they are checked.
    for (const TagControls& controls : m_tagControls)
        if (controls.checkBox)
            controls.checkBox->setEnabled(flag);
    instrumentCheckbox->setEnabled(flag);
    ZTAdditions::setEnabled(*styleCheckbox, flag);
}

void ZTUIController::enableTransientSettings(bool flag)
{
    MAIN_THREAD;
    transientDivisionButton->setEnabled(flag);
    transientDetectionSlider->setEnabled(flag);
}

void ZTUIController::showFileButtons(bool save, bool saveAll, bool remove)
{
    MAIN_THREAD;
    // Text typed and not yet taken is an edit of the selected files: it is saved with them.
    const bool typing = hasUncommittedText();
    m_saveButton->setEnabled(save || typing);
    m_saveAllButton->setEnabled(saveAll || typing);
    m_removeFilesButton->setEnabled(remove);
}

void ZTUIController::updateFileButtons()
{
    MAIN_THREAD;
    // Works out the three states afresh: Save follows edits of the selection, Save All edits of
    // any file, and Remove is on as soon as something is selected.
    showFileButtons(isCurrentlyEditing(), isEditing(), m_documentRef->taggingState() != ZTDocument::kNoFileSelected);
}

void ZTUIController::showDocumentEdited(bool edited) { setDocumentEdited(edited); }

void ZTUIController::refuseNumberOfBeats(int beats)
{
    MAIN_THREAD;
    // The old value of the flag is put back instead of false, so a call made while another update
    // is under way does not lower the flag too early for it. The same pattern is used wherever the
    // flag is raised.
    const bool updating = std::exchange(m_updatingControls, true);
    // Shows the given count in place of the refused one. Without the flag, the stepper's
    // valueChanged() would send it to the presenter as a new edit.
    numberBeatsField()->setValue(beats);
    m_updatingControls = updating;
    ui::DialogService::current().beep();
}

// ---- Control states ----

namespace {

void showText(NSDrvTextField* field, bool flag, const std::string& value)
{
    field->setEnabled(flag);
    field->setStringValue(QString::fromStdString(value));
}

void check(QCheckBox* box, bool flag)
{
    // Tags without a batch check box pass null, which is allowed.
    if (box)
        box->setChecked(flag);
}

} // namespace

void ZTUIController::setTagState(const ZTTag& tag, bool flag, const ZTTagValue& value)
{
    MAIN_THREAD;
    // Uses the same position in ZTTag::all() as controlsOf(), so the tag must be a reference into
    // that list. A tag built on the side would give a meaningless index.
    const TagControls& controls = m_tagControls[static_cast<std::size_t>(&tag - ZTTag::all().data())];
    switch (tag.control) {
    case ZTTag::Control::kTextField:
        showText(static_cast<NSDrvTextField*>(controls.widget), flag, value.text);
        break;
    case ZTTag::Control::kPopUp: {
        auto* button = static_cast<QComboBox*>(controls.widget);
        button->setEnabled(flag);
        // A number that no item stands for empties the pop-up.
        selectItemWithTag(button, value.number);
        break;
    }
    case ZTTag::Control::kRadioButtons:
        ZTAdditions::setEnabled(*controls.group, flag);
        // A number that no button stands for leaves the button checked before as it is, since an
        // exclusive group has no blank state of its own to fall back on.
        if (QAbstractButton* cell = controls.group->button(value.number))
            cell->setChecked(true);
        break;
    case ZTTag::Control::kStepper: {
        controls.widget->setEnabled(flag);
        // The number -1 stands for no value to show. The stepper cannot go below 1, so it keeps
        // its number, and the method ends before the batch check box is touched.
        if (value.number == -1)
            return;
        const bool updating = std::exchange(m_updatingControls, true);
        static_cast<ui::StepperField*>(controls.widget)->setValue(value.number);
        m_updatingControls = updating;
        break;
    }
    }
    check(controls.checkBox, flag);
}

void ZTUIController::index(
    int* instrumentIndex, const std::string& instrument, int* categoryIndex, const std::string& category) const
{
    MAIN_THREAD;
    m_presenter->index(instrumentIndex, instrument, categoryIndex, category);
}

void ZTUIController::setInstrumentState(bool flag, const std::string& category, const std::string& instrument)
{
    MAIN_THREAD;
    // Stays raised for the whole method, because selecting, deselecting and reloading may each set
    // off the tables' actions.
    const bool updating = std::exchange(m_updatingControls, true);
    int instrumentRow = -1;
    int categoryRow = -1;
    // With the flag off both rows stay at -1, which leads to the branch that deselects the
    // category and empties the instrument list.
    if (flag)
        index(&instrumentRow, instrument, &categoryRow, category);
    if (categoryRow >= 0) {
        categoryTable->selectRow(categoryRow, false);
        categoryTable->scrollRowToVisible(categoryRow);
        // The category has to be current before the reload: numberOfRowsInTableView() and
        // objectValueForTableColumn() read it to fill the instrument table. The row selected
        // afterwards counts within that new list.
        setCurrentInstrumentCategory(sortedCategoryKeys()[static_cast<std::size_t>(categoryRow)]);
        instrumentTable->reloadData();
        // A category without a matching instrument is shown with no instrument selected, so that a
        // row left from the last file does not pass for this one's.
        if (instrumentRow < 0) {
            instrumentTable->deselectAll();
        } else {
            instrumentTable->selectRow(instrumentRow, false);
            instrumentTable->scrollRowToVisible(instrumentRow);
        }
    } else {
        categoryTable->deselectAll();
        setCurrentInstrumentCategory({});
        instrumentTable->reloadData();
    }
    categoryTable->setEnabled(flag);
    instrumentTable->setEnabled(flag);
    check(instrumentCheckbox, flag);
    m_updatingControls = updating;
}

void ZTUIController::setStyleState(bool flag, int tag, int value)
{
    MAIN_THREAD;
    // Style tags run from 10 to 18, and the rest are ignored. The test also guards the array
    // access below, where tag 12 becomes index 2.
    if (tag < 10 || tag > 18)
        return;
    QButtonGroup* group = styleRadios[static_cast<std::size_t>(tag - 10)];
    ZTAdditions::setEnabled(*group, flag);
    // When the pair is switched off, the middle button is checked whatever the value says, so no
    // word appears to be chosen.
    if (QAbstractButton* cell = group->button(flag ? value : 0))
        cell->setChecked(true);
    if (QAbstractButton* box = styleCheckbox->button(tag))
        box->setChecked(flag);
}

void ZTUIController::setTransientDivisionState(bool flag, int division)
{
    MAIN_THREAD;
    transientDivisionButton->setEnabled(flag);
    // With -1 just the enabled state changes and the division shown before stays. A division of 0
    // is a real value and selects the entry for no grid.
    if (division == -1)
        return;
    selectItemWithTag(transientDivisionButton, division);
}

void ZTUIController::setTransientDetectionState(bool flag, int percent)
{
    MAIN_THREAD;
    transientDetectionSlider->setEnabled(flag);
    // As with the division, -1 leaves the slider where it is, while 0 is a valid setting.
    if (percent != -1)
        transientDetectionSlider->setDoubleValue(percent);
}

// ---- Edits ----

void ZTUIController::changeAuthor(const std::string& author) { m_presenter->changeAuthor(author); }
void ZTUIController::changeComment(const std::string& comment) { m_presenter->changeComment(comment); }
void ZTUIController::changeKey(int tag) { m_presenter->changeKey(tag); }
void ZTUIController::changeScale(int tag) { m_presenter->changeScale(tag); }
void ZTUIController::changeTimeSignature(int tag) { m_presenter->changeTimeSignature(tag); }
void ZTUIController::changeInstrument(int row) { m_presenter->changeInstrument(row); }

void ZTUIController::changeInstrumentCategory(int row)
{
    MAIN_THREAD;
    // The presenter goes first, as the reload below lists the instruments of whatever category it
    // then holds as current.
    m_presenter->changeInstrumentCategory(row);
    // The instruments shown are the category's, whether the files took it or not.
    const bool updating = std::exchange(m_updatingControls, true);
    // The selected row was a place in the old category's list. It is dropped before the reload so
    // that the same number does not point at some other instrument, and the flag keeps this from
    // counting as a choice.
    instrumentTable->deselectAll();
    instrumentTable->reloadData();
    m_updatingControls = updating;
}

void ZTUIController::changeGenre(int tag) { m_presenter->changeGenre(tag); }
void ZTUIController::changeStyle(int pair, int value) { m_presenter->changeStyle(pair, value); }
void ZTUIController::rotateStyle(int pair) { m_presenter->rotateStyle(pair); }

bool ZTUIController::isAcceptableNumberOfBeats(double beats, double seconds)
{
    MAIN_THREAD;
    return ZTTaggingPresenter::isAcceptableNumberOfBeats(beats, seconds);
}

void ZTUIController::changeNumberBeats(double beats) { m_presenter->changeNumberBeats(beats); }

// ---- Batch flags ----

void ZTUIController::setBatchAll(bool flag) { m_presenter->setBatchAll(flag); }

void ZTUIController::batchTag(int tag, bool state)
{
    MAIN_THREAD;
    // The modifier keys of the event being handled are read here, at the click; a held Alternate
    // key reaches the presenter as the argument alone.
    const bool alone = ui::KeyboardState::currentEventModifierFlags() & ui::Event::kAlternateKeyMask;
    m_presenter->batchTag(tag, state, alone);
}

void ZTUIController::changeBatchAll(int tag) { m_presenter->changeBatchAll(tag); }

void ZTUIController::updateBatch(int tag, bool state) { m_presenter->updateBatch(tag, state); }

// ---- Focus and file actions ----

void ZTUIController::changeFocus(int tag)
{
    MAIN_THREAD;
    QMainWindow* main = window();
    // A later change of focus overrules the deferred clearing of an earlier one.
    const unsigned request = ++m_focusRequests;
    switch (tag) {
    case 0:
        tabs->setCurrentIndex(0);
        // The focus is cleared a moment later because changing the tab can itself move it to a
        // control. The window is the timer's context, so the call is dropped if the window goes
        // first.
        QTimer::singleShot(10, main, [this, main, request] {
            if (request != m_focusRequests)
                return;
            if (QWidget* focus = main->focusWidget())
                focus->clearFocus();
        });
        break;
    case 1:
        tabs->setCurrentIndex(1);
        focusTransients();
        break;
    case 2:
        // The list is given the keyboard only if its focus policy accepts any; the tab in front
        // does not change.
        if (fileListTable->focusPolicy() != Qt::NoFocus)
            fileListTable->setFocus(Qt::OtherFocusReason);
        break;
    case 3:
        // Leaves the field being typed in without changing tabs. On the transients tab the
        // keyboard goes to the timeline, and on the tags tab it goes to no control.
        if (tabs->currentIndex() == 1)
            focusTransients();
        else if (QWidget* focus = main->focusWidget())
            focus->clearFocus();
        break;
    default:
        break;
    }
}

bool ZTUIController::zoomTimelineByKey(bool in)
{
    MAIN_THREAD;
    // Keys no control of the window took: the timeline zooms while it is shown.
    if (!m_timeline || !tabs || tabs->currentIndex() != 1 || !currentSection())
        return false;
    if (in)
        m_timeline->horizontalZoomIn(nullptr);
    else
        m_timeline->horizontalZoomOut(nullptr);
    return true;
}

void ZTUIController::focusTransients()
{
    // The tab's page hands the focus on to the view that edits the transients.
    QWidget* page = tabs->widget(1);
    // Falls back on the page itself when it has no proxy, and does nothing when the tab is
    // missing, disabled or takes no focus.
    QWidget* target = page && page->focusProxy() ? page->focusProxy() : page;
    if (target && target->focusPolicy() != Qt::NoFocus && target->isEnabled())
        target->setFocus(Qt::OtherFocusReason);
}

void ZTUIController::selectAllFiles()
{
    MAIN_THREAD;
    if (!m_fileList || m_fileList->files().empty())
        return;
    // Rows are numbered from 0 without gaps, so three files give 0, 1 and 2.
    std::vector<int> rows(m_fileList->files().size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<int>(i);
    // Setting the rows and acting on the new selection are two steps here; selectionDidChange()
    // must come second, when the rows are already in place.
    m_fileList->updateRowSelection(rows);
    m_fileList->selectionDidChange();
}

void ZTUIController::openFiles()
{
    MAIN_THREAD;
    ui::OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = true;
    request.fileTypes = { "wav", "WAV", "aiff", "AIFF", "aif", "AIF" };
    // A second request while the panel is up is ignored, so two completions can never be pending
    // at once.
    if (m_openPanelUp)
        return;
    m_openPanelUp = true;
    // The completion may run after the window has closed. This reference keeps the controller
    // alive until then, and the test for an attached document keeps files from being added to a
    // closed one.
    foundation::Ref<ZTUIController> keep(this);
    ui::DialogService::current().beginOpenPanel(
        request, window(), [keep](int returnCode, std::vector<std::string> paths) {
            // Lowered before the result is looked at, so that a cancelled panel can be opened
            // again.
            keep->m_openPanelUp = false;
            if (returnCode == ui::kPanelOKButton && keep->m_fileList && keep->ui::WindowController::document())
                keep->m_fileList->addFiles(paths);
        });
}

void ZTUIController::previousFile()
{
    MAIN_THREAD;
    if (m_fileList)
        m_fileList->selectPreviousFile();
}

void ZTUIController::nextFile()
{
    MAIN_THREAD;
    if (m_fileList)
        m_fileList->selectNextFile();
}

void ZTUIController::removeSelectedFiles()
{
    MAIN_THREAD;
    if (!m_fileList)
        return;
    // Without edits in the selection there is nothing to lose, so the files go without a question.
    if (!isCurrentlyEditing()) {
        m_fileList->removeSelectedFiles();
        return;
    }
    const ui::AlertRequest prompt = ZTDocument::savePrompt("REMOVE_PROMPT_TITLE");
    foundation::Ref<ZTUIController> keep(this);
    ui::DialogService::current().beginAlertSheet(prompt, window(), [keep](int returnCode) {
        // Three answers are told apart: the other button leaves things as they are, the default
        // button saves and then removes, and the remaining one removes without saving. The list
        // and the document are checked because either may be gone when the answer comes.
        if (returnCode == ui::kAlertOtherReturn || !keep->m_fileList || !keep->ui::WindowController::document())
            return;
        if (returnCode != ui::kAlertDefaultReturn) {
            keep->m_fileList->removeSelectedFiles();
            return;
        }
        // The files go once their edits are on disk, after any save under way; a save that fails
        // or is cancelled keeps them in the list, edited.
        keep->saveController()->runWhenSaved([keep] {
            // Starts as false, so a save that is broken off inside act() counts as failed and the
            // files stay listed.
            bool saved = false;
            keep->act("saveChanges:", [&] { saved = keep->saveChanges(); });
            // Checked once more, since the document may have been closed while the save was
            // running.
            if (saved && keep->m_fileList && keep->ui::WindowController::document())
                keep->m_fileList->removeSelectedFiles();
        });
    });
}

void ZTUIController::revertDocumentToSaved() { m_presenter->revertDocumentToSaved(); }

std::string ZTUIController::macPathFromUnixPath(const std::string& path)
{
    MAIN_THREAD;
    return ZTPathText::macPathFromUnixPath(path);
}

// ---- Actions ----

bool ZTUIController::respondsToAction(std::string_view action) const
{
    MAIN_THREAD;
    // Has to keep step with performAction() and performPreviewAction(): a name handled there but
    // absent here is reported as not understood, unless the base class knows it.
    static const std::string_view actions[] = { "openFiles:", "openDocument:", "previousFile:", "nextFile:",
        "removeSelectedFiles:", "revertDocumentToSaved:", "changeFocus:", "selectAll:", "selectAllFiles:", "changeKey:",
        "changeScale:", "rotateStyle:", "changeBatchAll:", "selectNextTransientDivision:",
        "selectPreviousTransientDivision:", "play:", "stop:", "toggleStartStop:", "playheadToBeginning:",
        "switchPlaybackSettings:", "changeTransientSensitivity:", "saveChanges:", "saveDocument:", "saveAllChanges:",
        "saveDocumentAs:", "changeSaveLocation:" };
    return std::find(std::begin(actions), std::end(actions), action) != std::end(actions)
        || ui::WindowController::respondsToAction(action);
}

void ZTUIController::performAction(std::string_view action, foundation::Object* sender)
{
    MAIN_THREAD;
    // Meaningful for actions sent by menu items; 0 for others, and also for menu items tagged 0.
    const int tag = senderTag(sender);
    if (action == "openFiles:" || action == "openDocument:") {
        openFiles();
    } else if (action == "previousFile:") {
        previousFile();
    } else if (action == "nextFile:") {
        nextFile();
    } else if (action == "removeSelectedFiles:") {
        removeSelectedFiles();
    } else if (action == "revertDocumentToSaved:") {
        revertDocumentToSaved();
    } else if (action == "changeFocus:") {
        changeFocus(tag);
    } else if (action == "selectAll:" || action == "selectAllFiles:") {
        // Text being typed keeps Select All for itself.
        if (auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            editor && editor->window() == window())
            editor->selectAll();
        else
            selectAllFiles();
    } else if (action == "changeKey:") {
        changeKey(tag);
    } else if (action == "changeScale:") {
        changeScale(tag);
    } else if (action == "rotateStyle:") {
        rotateStyle(tag);
    } else if (action == "changeBatchAll:") {
        changeBatchAll(tag);
    } else if (isSaveAction(action)) {
        performSaveAction(action);
    } else if (performPreviewAction(action, sender)) {
    } else {
        // Reached when no branch took the action. The empty branch above is deliberate:
        // performPreviewAction() has by then done its work and returned true, which ends the
        // chain.
        ui::WindowController::performAction(action, sender);
    }
}

void ZTUIController::performSaveAction(std::string_view action)
{
    ZTSaveController* saving = saveController();
    if (!saving->mustWait()) {
        saveAction(action);
        return;
    }
    // Asked for while a save turns the event loop (a key typed as its question or alert closed):
    // it runs after that save, as an action of its own.
    foundation::Ref<ZTUIController> keep(this);
    // The name is copied into a string, because the characters behind the view need not last until
    // the waiting action runs. The reference likewise keeps the controller alive until its turn
    // comes.
    saving->runWhenSaved([keep, name = std::string(action)] { keep->act(name, [&] { keep->saveAction(name); }); });
}

void ZTUIController::saveAction(std::string_view action)
{
    // Two names lead to the same save of the selected files. A name not listed does nothing, and
    // the results of the saves are not used here, unlike in removeSelectedFiles().
    if (action == "saveChanges:" || action == "saveDocument:")
        saveChanges();
    else if (action == "saveAllChanges:")
        saveAllChanges();
    else if (action == "saveDocumentAs:")
        saveDocumentAs();
    else if (action == "changeSaveLocation:")
        changeSaveLocation();
}

bool ZTUIController::validateMenuItem(const ui::MenuItem& item)
{
    MAIN_THREAD;
    // The state is gathered anew for each item, so it includes text still being typed. List,
    // pop-up and slider are each tested for null and count as 0 when absent.
    ZTMenuValidation::State state;
    state.taggingState = m_documentRef->taggingState();
    state.selectedFileIsEdited = isCurrentlyEditing();
    state.anyFileIsEdited = isEditing();
    state.numberOfFiles = m_fileList ? static_cast<int>(m_fileList->files().size()) : 0;
    state.divisionIndex = storedDivisionIndex();
    // "None" comes before the divisions in the pop-up.
    state.numberOfDivisions = transientDivisionButton ? transientDivisionButton->count() : 0;
    // The cast cuts off the fraction, so 42.9 is judged as 42.
    state.detectionPercent = transientDetectionSlider ? static_cast<int>(transientDetectionSlider->doubleValue()) : 0;
    return ZTMenuValidation::isEnabled(item.action(), item.tag(), state);
}

// ---- Category and instrument tables ----

int ZTUIController::numberOfRowsInTableView(ui::TableView& tableView)
{
    MAIN_THREAD;
    // The two tables share this data source. Whatever is not the category table is answered as the
    // instrument table, whose rows depend on the current category.
    if (&tableView == categoryTable)
        return static_cast<int>(sortedCategoryKeys().size());
    return static_cast<int>(instrumentsOfCategory(currentInstrumentCategory()).size());
}

QVariant ZTUIController::objectValueForTableColumn(ui::TableView& tableView, ui::TableColumn&, int row)
{
    MAIN_THREAD;
    // Rows out of range get an empty value and not an error, as a table may ask for a row of a
    // longer list before it has been reloaded.
    if (row < 0)
        return {};
    // The names are translated for display only. The order is still that of the untranslated keys,
    // which setInstrumentState() relies on when it turns a row back into a key.
    if (&tableView == categoryTable)
        return row < static_cast<int>(sortedCategoryKeys().size())
            ? QVariant(text(LocalizedString::forKey(sortedCategoryKeys()[static_cast<std::size_t>(row)])))
            : QVariant();
    // Held in a local copy so that the size checked and the entry read belong to the same list.
    const std::vector<std::string> instruments = instrumentsOfCategory(currentInstrumentCategory());
    return row < static_cast<int>(instruments.size())
        ? QVariant(text(LocalizedString::forKey(instruments[static_cast<std::size_t>(row)])))
        : QVariant();
}

void ZTUIController::willDisplayCell(ui::TableView& tableView, ui::Cell& cell, ui::TableColumn&, int row)
{
    MAIN_THREAD;
    auto* arrow = dynamic_cast<ZTArrowCell*>(&cell);
    // The cast fails for a cell of another class, such as a plain one in the instrument table, and
    // such cells are left alone.
    if (&tableView != categoryTable || !arrow || row < 0 || row >= static_cast<int>(sortedCategoryKeys().size()))
        return;
    // One arrow cell draws the whole column, so its leaf state must be set anew before each row;
    // otherwise a row would show the state of the one drawn before it. A category with no
    // instruments is a leaf.
    arrow->setLeaf(instrumentsOfCategory(sortedCategoryKeys()[static_cast<std::size_t>(row)]).empty());
}
