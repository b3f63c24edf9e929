/*
 * Runs the program around its documents: it sets up the shared services, builds the menu bar,
 * shows the preferences, opens files handed to the program and takes everything down at the end.
 * The constructor publishes the services and registers the document type; awakeFromNib then checks
 * for a sound output and, if there is one, builds the menus and gives them their shortcuts. Menu
 * items carry their action as object name and their tag as data, and validation and shortcut
 * assignment both work from those. applicationWillTerminate does its work once, called by the
 * application or, failing that, by the destructor.
 */
#include "Application/ZTMainController.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <sys/resource.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Application/ZTApplicationInfo.h"
#include "Application/ZTDocument.h"
#include "Application/ZTNotifications.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTTermination.h"
#include "Foundation/Bundle.h"
#include "Foundation/HostServices.h"
#include "Foundation/NotificationCenter.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MidiServices.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/HardwareUtilities.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "UI/Application/Application.h"
#include "UI/Dialogs/DialogService.h"
#include "UI/Documents/DocumentController.h"
#include "UI/Documents/WindowController.h"

namespace {

// The controller that the static queries answer for. The constructor sets it, and the destructor
// clears it if no newer controller has taken its place.
ZTMainController* g_shared = nullptr;

// Walks submenus recursively and validates the items that have an action as object name. Items
// without one, such as those setupHelpMenu adds, keep the enabled state they were given.
void validateMenuItems(QMenu* menu)
{
    ui::Application* application = ui::Application::shared();
    if (!application)
        return;
    for (QAction* action : menu->actions()) {
        if (QMenu* submenu = action->menu())
            validateMenuItems(submenu);
        else if (!action->isSeparator() && !action->objectName().isEmpty())
            application->validateAction(action);
    }
}

} // namespace

// Menu items are validated when their menu opens; their key equivalents when a key is pressed,
// before Qt looks for the shortcut. So a key is enabled exactly when its item and its button are,
// never as the window was the last time a menu was open.
class ZTMainController::KeyEquivalentValidator : public QObject {
public:
    explicit KeyEquivalentValidator(const QList<QMenu*>& menus)
        : m_menus(menus)
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt sends ShortcutOverride before it matches a key against the shortcuts, so the enabled
        // states set here are the ones the match sees.
        if (event->type() == QEvent::ShortcutOverride)
            for (QMenu* menu : m_menus)
                validateMenuItems(menu);
        // The event is only observed; returning true would keep it from the focused widget.
        return false;
    }

private:
    // Refers to the controller's own list, so menus added to it later are covered too. The filter
    // must be gone before those menus are deleted, which is why the destructor resets it first.
    const QList<QMenu*>& m_menus;
};

namespace {

// The English texts of the application's keys.
const std::map<std::string, std::string>& englishTexts()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. Some texts do more than get shown: "Help folder" names a directory under the
    // resources, "?" is parsed as a shortcut, and the help title must equal the name of a PDF
    // file. Changing one of these changes what setupHelpMenu finds or binds.
    static const std::map<std::string, std::string> texts {
        { "HardwareRequirement", "No sound output was found" },
        { "HardwareRequirementMsg",
            "Tessaryn Loop Utility needs a sound output (JACK, PulseAudio or ALSA). To run it without sound, start it "
            "with TESSARYN_AUDIO_BACKEND=null." },
        { "Help folder", "Help" },
        { "Tessaryn Loop Utility Help", "Tessaryn Loop Utility Help" },
        { "?", "?" },
        { "AIFF_FILE", "AIFF File" },
        { "WAV_FILE", "WAV File" },
        { "CHANNELS_MONO", "Mono" },
        { "CHANNELS_STEREO", "Stereo" },
        { "SAVE_PROMPT_TITLE", "Do you want to save the changes made to your loop files?" },
        { "SAVE_PROMPT_MESSAGE", "Your changes will be lost if you don't save them." },
        { "SAVE_ALL_BUTTON", "Save All" },
        { "DONT_SAVE_BUTTON", "Don't Save" },
        { "CANCEL_BUTTON", "Cancel" },
        { "ZT_SET_BATCH", "Set Batch Tag" },
        { "ZT_CLEAR_BATCH", "Clear Batch Tag" },
        { "ZT_CHANGE_FILENAME", "Change File Name" },
        { "ZT_CHANGE_AUTHOR", "Change Author" },
        { "ZT_CHANGE_COPYRIGHT", "Change Copyright" },
        { "ZT_CHANGE_COMMENT", "Change Comment" },
        { "ZT_CHANGE_KEY", "Change Key" },
        { "ZT_CHANGE_SCALE", "Change Scale" },
        { "ZT_CHANGE_TIME_SIGNATURE", "Change Time Signature" },
        { "ZT_CHANGE_FILETYPE", "Change File Type" },
        { "ZT_CHANGE_INSTRUMENT", "Change Instrument" },
        { "ZT_CHANGE_GENRE", "Change Genre" },
        { "ZT_CHANGE_STYLE", "Change Descriptor" },
        { "ZT_CHANGE_NUMBEATS", "Change Number of Beats" },
        { "ERROR_OPEN", "The file cannot be opened" },
        { "ERROR_OPEN_MESSAGE", "\u201c%@\u201d cannot be read: %@ It was removed from the list." },
        { "ERROR_MISSING_MESSAGE", "\u201c%@\u201d: %@ It stays in the list, marked missing." },
        { "ERROR_OPEN_FILES", "%d files cannot be opened" },
        { "ERROR_OPEN_FILES_MESSAGE",
            "Files that cannot be read were removed from the list; missing files are marked in it." },
        { "ERROR_OPEN_OR_DAMAGED_FILES", "%d files cannot be opened or are damaged" },
        { "ERROR_OPEN_OR_DAMAGED_MESSAGE",
            "Files that cannot be read were removed from the list; missing files are marked in it. Of a damaged "
            "file, what could be read is shown and played, and saving writes it as a whole file." },
        { "ERROR_MISSING_FILE", "The file is missing: it was moved, renamed or deleted." },
        { "MISSING_MARK", "\u2715" },
        { "ERROR_OK", "OK" },
        { "ERROR_NOT_A_LOOP_FILE", "It is not an AIFF or WAV file." },
        { "ERROR_INPUT", "Only plain ASCII text can be used here" },
        { "ERROR_MESSAGE",
            "Tags take letters, digits and punctuation without accents (ASCII, no control characters)." },
        { "BULLET", "\u2022" },
        { "COMPARING_FILES", "Comparing files\u2026" },
        { "ADDING_FILES", "Adding files\u2026" },
        { "READING_FILES", "Reading the files\u2019 tags\u2026" },
        { "SAVING_FILES", "Saving files\u2026" },
        { "PROGRESS_COUNT", "%@ of %@" },
        { "PROGRESS_FOUND", "%@ found so far" },
        { "LIST_EMPTY_HINT", "Drop loop files or folders here, or choose File \u203a Open\u2026" },
        { "DAMAGED_FILE", "\u201c%@\u201d is damaged" },
        { "DAMAGED_FILES", "%d files are damaged" },
        { "DAMAGED_FILE_MESSAGE",
            "What could be read is shown and played, and saving writes it as a whole file. The rest of the "
            "file on disk cannot be read." },
        { "CONVERTED_TO_AIFF_FOLDER", "Converted to AIFF" },
        { "NAME_COLUMN", "Name" },
        { "Files", "Loop Files" },
        { "SAVE_BUTTON", "Save" },
        { "REMOVE_BUTTON", "Remove" },
        { "REMOVE_PROMPT_TITLE", "Do you want to save the changes made to the files you remove?" },
        { "FILE_INFORMATION", "File Information" },
        { "TYPE_LABEL", "Type:" },
        { "LENGTH_LABEL", "Length:" },
        { "DATE_LABEL", "Modified:" },
        { "BIT_DEPTH_LABEL", "Bit depth:" },
        { "SAMPLE_RATE_LABEL", "Sample rate:" },
        { "CHANNELS_LABEL", "Channels:" },
        { "TEMPO_LABEL", "Tempo:" },
        { "LOCATION_LABEL", "Location:" },
        { "TAGS", "Tags" },
        { "FILE_NAME_LABEL", "File name:" },
        { "AUTHOR_LABEL", "Author:" },
        { "COPYRIGHT_LABEL", "Copyright:" },
        { "COMMENT_LABEL", "Comment:" },
        { "KEY_LABEL", "Key:" },
        { "SCALE_LABEL", "Scale:" },
        { "TIME_SIGNATURE_LABEL", "Time signature:" },
        { "GENRE_LABEL", "Genre:" },
        { "FILE_TYPE_LABEL", "File type:" },
        { "BEATS_LABEL", "Number of beats:" },
        { "KEY_NONE", "None" },
        { "KEY_FILE", "File's Key" },
        { "DIVISION_NONE", "None" },
        { "PLAYBACK_KEY_TIP", "The key the preview plays the loop in" },
        { "PLAYBACK_KEY_NO_KEY_TIP", "This loop has no key: it plays in its own key whatever the preview key" },
        { "GENRE_NONE", "None" },
        { "SCALE_MINOR", "Minor" },
        { "SCALE_MAJOR", "Major" },
        { "SCALE_NEITHER", "Neither" },
        { "SCALE_BOTH", "Both" },
        { "FILE_TYPE_LOOP", "Loop" },
        { "FILE_TYPE_ONE_SHOT", "One-shot" },
        { "INSTRUMENT", "Instrument" },
        { "CATEGORY_COLUMN", "Category" },
        { "INSTRUMENT_COLUMN", "Instrument" },
        { "DESCRIPTORS", "Descriptors" },
        { "DESCRIPTOR_NONE", "Neither" },
        { "BATCH_CHECKBOX_TIP", "Apply to all selected files (Alt-click: this tag only)" },
        { "DIVISION_LABEL", "Division:" },
        { "SENSITIVITY_LABEL", "Sensitivity:" },
        { "GAIN_LABEL", "Gain:" },
        { "DECIBELS_UNIT", "dB" },
        { "PLAYBACK_KEY_LABEL", "Key:" },
        { "TO_BEGINNING_TIP", "Back to the beginning (Return)" },
        { "PLAY_TIP", "Play or pause (Space)" },
        { "STOP_TIP", "Stop" },
        { "PREVIEW_CANNOT_START",
            "The preview cannot play: the sound output did not start. Check that it is connected and not "
            "held by another program, then press Play again." },
        { "PREVIEW_OUTPUT_STOPPED",
            "The preview stopped: the sound output went away (its audio server stopped, or the device was "
            "disconnected). Start it again, then press Play." },
        { "ZT_ADD_TRANSIENT", "Add Transient" },
        { "ZT_REMOVE_TRANSIENT", "Remove Transient" },
        { "ZT_CHANGE_TRANSIENT", "Move Transient" },
        { "ZT_CHANGE_TRANSIENT_DIVISION", "Change Transient Division" },
        { "ZT_CHANGE_TRANSIENT_DETECTION", "Change Transient Sensitivity" },
        { "SAVE_TITLE", "Saving \u201c%@\u201d (%d of %d)" },
        { "ERROR_SAVE", "\u201c%@\u201d could not be saved" },
        { "ERROR_SAVE_UNABLE", "The file could not be written: %@" },
        { "ERROR_SAVE_UNREADABLE", "The file\u2019s audio could not be read: %@" },
        { "ERROR_SAVE_CHUNKS_GONE", "the data other programs keep in it can no longer be read" },
        { "ERROR_SAVE_SOURCE_GONE",
            "The file was deleted or moved while it was open. Nothing was written, and your edits are kept: put the "
            "file back where it was, then save again." },
        { "ERROR_SAVE_KEPT", "The file on disk is unchanged and your edits are kept." },
        { "ERROR_SAVE_NOTHING_WRITTEN", "Nothing was written, and your edits are kept." },
        { "ERROR_SAVE_GONE",
            "The file was deleted or moved while it was open. Your edits are kept: choose File \u203a Save As\u2026 to "
            "save them in a new file." },
        { "ERROR_SAVE_MESSAGE",
            "You don\u2019t have permission to add files to the folder \u201c%@\u201d. Choose another place, or try "
            "again." },
        { "ERROR_SAVE_READ_ONLY",
            "\u201c%@\u201d is read-only. Choose another place, or make the file writable and try again." },
        { "ERROR_SAVE_NO_FOLDER",
            "The folder \u201c%@\u201d does not exist any more. Choose another place, or try again." },
        { "ERROR_SAVE_REPLACED",
            "Another file has taken its place since you opened it: the file there holds other audio (another program "
            "replaced it or changed its audio), and your tags belong to the loop you opened." },
        { "CHANGED_ON_DISK", "\u201c%@\u201d was changed by another program since you opened it" },
        { "CHANGED_ON_DISK_MESSAGE",
            "Its tags on disk are no longer the ones you opened. Save Anyway writes the tags shown here in their "
            "place; Cancel writes nothing and keeps your edits." },
        { "SAVE_ANYWAY_BUTTON", "Save Anyway" },
        { "GONE_FROM_DISK", "\u201c%@\u201d was moved or deleted since you opened it" },
        { "GONE_FROM_DISK_MESSAGE",
            "It is no longer in \u201c%@\u201d. Save As\u2026 writes your edits to a new file where you choose; Save "
            "Here writes them to a new file where it was." },
        { "SAVE_AS_BUTTON", "Save As\u2026" },
        { "SAVE_HERE_BUTTON", "Save Here" },
        { "ERROR_SAVE_CHOOSE_ANOTHER", "Choose Another\u2026" },
        { "ERROR_SAVE_TRY_AGAIN", "Try Again" },
        { "ERROR_SAVE_CANCEL", "Cancel" },
        { "CONVERT_FILE", "\u201c%@\u201d is saved as a new AIFF file. Edit the new file from now on?" },
        { "CONVERT_SWITCH_BUTTON", "Edit the AIFF File" },
        { "CONVERT_KEEP_BUTTON", "Keep the %@ File" },
        { "CONVERT_APPLY_ALL", "Apply to all converted files" },
        { "Save Location", "Save Location" },
    };
    return texts;
}

struct MenuEntry {
    const char* title;
    const char* action;
    int tag;
};

// The menu owns the item it returns. The action goes into the object name, where validateMenuItems
// looks for it, and the tag into the data, where itemWithTag looks for it.
QAction* addItem(QMenu* menu, const QString& title, const char* action, int tag = 0)
{
    QAction* item = menu->addAction(title);
    item->setObjectName(action);
    item->setData(tag);
    return item;
}

QAction* itemWithTag(QMenu* menu, int tag)
{
    // Separators are skipped because their empty data also reads as 0 and would match a search for
    // tag 0. The first match wins, so tags must differ within a menu.
    for (QAction* item : menu->actions())
        if (!item->isSeparator() && item->data().toInt() == tag)
            return item;
    return nullptr;
}

// Key menu equivalents by tag 48 (C) to 59 (B): the letter, with Shift for the sharps.
constexpr struct {
    // The position in the table is the tag minus 48: tag 54 is entry 6, F with Shift.
    int key;
    bool shift;
} kKeyEquivalents[12] = { { Qt::Key_C, false }, { Qt::Key_C, true }, { Qt::Key_D, false }, { Qt::Key_D, true },
    { Qt::Key_E, false }, { Qt::Key_F, false }, { Qt::Key_F, true }, { Qt::Key_G, false }, { Qt::Key_G, true },
    { Qt::Key_A, false }, { Qt::Key_A, true }, { Qt::Key_B, false } };

QKeySequence shortcut(int key, bool shift)
{
    return QKeySequence(shift ? QKeyCombination(Qt::ShiftModifier, Qt::Key(key)) : QKeyCombination(Qt::Key(key)));
}

} // namespace

// Returns 0 when the limit was raised or settled at what the hard limit permits, otherwise the
// errno of the call that failed.
int ZTMainController::raiseOpenFileLimit()
{
    // Every loop file shown keeps its file open; 10240 leaves room for large folders. A hard
    // limit below that cannot be raised without privilege, so the program then runs with it.
    constexpr rlim_t kOpenFileLimit = 10240;
    // The first try sets the soft and the hard limit together.
    rlimit limit { kOpenFileLimit, kOpenFileLimit };
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0)
        return 0;
    // Kept now, because the calls below may overwrite errno and the message at the end reports
    // this first failure.
    const int error = errno;
    rlimit current {};
    if (getrlimit(RLIMIT_NOFILE, &current) != 0)
        return error;
    // Only the soft limit changes here; the hard one goes back as it was read, so no privilege is
    // needed. With a hard limit of 4096 the soft one becomes 4096. RLIM_INFINITY is a marker and
    // not a count, so it is tested apart from the minimum.
    current.rlim_cur = current.rlim_max == RLIM_INFINITY ? kOpenFileLimit : std::min(kOpenFileLimit, current.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &current) != 0)
        return errno;
    // A lower limit is reported on the error stream but counts as success, since the program can
    // run with it.
    std::fprintf(stderr, "The open-file limit stays at %llu: %s\n", static_cast<unsigned long long>(current.rlim_cur),
        std::strerror(error));
    return 0;
}

void ZTMainController::initialize()
{
    static std::once_flag once;
    // However many controllers are made, the defaults, the colour and the texts are set once; a
    // second thread arriving meanwhile waits until they are complete.
    std::call_once(once, [] {
        LoopPreferences::initializeDefaults();
        // Components run from 0 to 1, so each 8-bit value is divided by 255: 49, 93 and 78 become
        // about 0.19, 0.36 and 0.31.
        LoopWaveformColor = LoopColor { 49.0f / 255.0f, 93.0f / 255.0f, 78.0f / 255.0f, 1.0f };
        LoopWaveformOpacity = 1.0f;
        LocalizedString::setTable({}, englishTexts());
    });
}

ZTMainController::ZTMainController()
{
    // The program owns its delegate outright; this count stands for that ownership, so that
    // a responder chain holding the delegate while it performs an action never frees it.
    retain();
    // Comes before the services are created, so that preferences and texts are in place for
    // whatever reads them from here on.
    initialize();
    // Dialogs are titled by the program's name, not by the name of its binary. (A display name
    // would be appended to every window's own title as well.)
    if (QCoreApplication::instance())
        QCoreApplication::setApplicationName(QString::fromUtf8(ZTApplicationInfo::kBundleName));
    MidiServices::current().OpenNullMidi();
    m_middleMan = MiddleMan::create();
    m_configuration = Configuration::create();
    m_configuration->setMiddleMan(m_middleMan.get());
    // The host services are handed plain pointers, while the two members hold the references.
    // applicationWillTerminate therefore clears the services before it lets go of the members.
    foundation::HostServices::setConfiguration(m_configuration.get());
    foundation::HostServices::setMiddleMan(m_middleMan.get());
    MediaManager::sharedMediaManager()->setAllowOfflineSources(false);
    m_isTerminating = false;
    // This flag belongs to the process and not to the controller, so a new controller has to put
    // it back to false itself.
    ZTTermination::setTerminating(false);
    m_isOpeningFile = false;
    // From here on the static functions answer for this controller, even if an earlier one still
    // exists.
    g_shared = this;
    // The document controller calls the factory whenever it needs a document of this type.
    // applicationOpenFile asks for the same type name, so the two must stay in step.
    ui::DocumentController::shared().registerDocumentType(
        ZTApplicationInfo::kDocumentType, [] { return foundation::make<ZTDocument>(); }, { "aiff", "aif", "wav" });
}

ZTMainController::~ZTMainController()
{
    // Destroying the filter also takes it off the application. It has to go first, because a key
    // press arriving during the steps below would make it walk menus that are being deleted.
    m_keyValidator.reset();
    // Covers a controller destroyed without the application having announced its end, so that the
    // services do not keep pointers to freed objects.
    if (!m_isTerminating)
        applicationWillTerminate();
    // The window was made without a parent, so deleting it falls to the controller.
    if (m_preferencesWindow)
        delete m_preferencesWindow.data();
    // The menu bar is emptied before its menus are deleted. A bar that meanwhile shows other menus
    // is left alone.
    if (auto* application = ui::Application::shared(); application && application->mainMenu() == m_menus)
        application->setMainMenu({});
    // The menus were made without a parent, so they are deleted here, and their items go with
    // them.
    qDeleteAll(m_menus);
    // If a newer controller has taken over, its pointer and its termination flag are left as they
    // are.
    if (g_shared == this) {
        g_shared = nullptr;
        ZTTermination::setTerminating(false);
    }
}

ZTMainController* ZTMainController::shared() { return g_shared; }

// Reads the process-wide flag, so it can be asked when no controller exists.
bool ZTMainController::applicationIsTerminating() { return ZTTermination::isTerminating(); }

bool ZTMainController::isOpeningFile() { return g_shared && g_shared->m_isOpeningFile; }

// Without a controller the call has no effect, and isOpeningFile answers false.
void ZTMainController::setIsOpeningFile(bool opening)
{
    if (g_shared)
        g_shared->m_isOpeningFile = opening;
}

foundation::Object* ZTMainController::configuration() { return m_configuration.get(); }

foundation::Object* ZTMainController::middleMan() { return m_middleMan.get(); }

// Returns false when there is no sound output; no menu has been built by then, and the caller must
// not go on starting.
bool ZTMainController::awakeFromNib()
{
    if (!checkHardware())
        return false;
    buildMainMenu();
    const foundation::Bundle* bundle = foundation::Bundle::mainBundle();
    // Without a bundle the path is empty, and setupHelpMenu then leaves its help item disabled.
    setupHelpMenu(m_helpMenu,
        bundle ? bundle->resourcesPath() / LocalizedString::forKey("Help folder") : std::filesystem::path());
    // The input method's locale stands in for the keyboard layout. It is read once here, so a
    // layout switched later does not move the shortcuts.
    const QLocale layout = QGuiApplication::inputMethod()->locale();
    // Must follow buildMainMenu, since it puts the shortcuts on items created there.
    applyKeyEquivalents(layout.language() == QLocale::Japanese);
    if (auto* application = ui::Application::shared()) {
        application->setMainMenu(m_menus);
        for (QMenu* menu : m_menus)
            ui::Application::connectMenu(menu);
        // The filter sits on the application object, so it sees key presses for every window,
        // whichever has the focus.
        m_keyValidator = std::make_unique<KeyEquivalentValidator>(m_menus);
        application->installEventFilter(m_keyValidator.get());
    }
    return true;
}

namespace {

// Kept outside the controller so that the refusal can still be asked about after the controller is
// gone. Nothing here sets it back to false.
bool s_refusedToStart = false;

} // namespace

bool ZTMainController::refusedToStart() { return s_refusedToStart; }

bool ZTMainController::checkHardware()
{
    if (HardwareUtilities::hasAudioOutput())
        return true;
    // Set before the alert runs, so code that runs while the alert is open already sees the
    // refusal.
    s_refusedToStart = true;
    ui::AlertRequest alert;
    alert.style = ui::AlertRequest::Style::Critical;
    alert.title = LocalizedString::forKey("HardwareRequirement");
    alert.message = LocalizedString::forKey("HardwareRequirementMsg");
    ui::DialogService::current().runModalAlert(alert);
    // The false result below stops awakeFromNib whether or not an application object exists to be
    // terminated.
    if (auto* application = ui::Application::shared())
        application->terminate();
    return false;
}

// Returns the text between the first "(" and the next ")" after it. For "1.2 (abc) x" these are at
// 4 and 8, so 3 characters from position 5 give "abc". The result is empty when either parenthesis
// is absent or when the string begins with "(".
std::string ZTMainController::versionCreditsString(std::string_view infoString)
{
    const std::size_t open = infoString.find('(');
    if (open == std::string_view::npos || open == 0)
        return {};
    const std::size_t close = infoString.find(')', open + 1);
    if (close == std::string_view::npos)
        return {};
    return std::string(infoString.substr(open + 1, close - open - 1));
}

std::string ZTMainController::versionCreditsString() const
{
    return versionCreditsString(ZTApplicationInfo::kGetInfoString);
}

void ZTMainController::buildMainMenu()
{
    // A second call changes nothing, so the item pointers kept in members stay valid and no menu
    // appears twice.
    if (!m_menus.isEmpty())
        return;
    // The order of these calls is the order of the menu bar, because the list is handed to the
    // application as it stands. The menus have no parent; the destructor deletes them through the
    // list.
    auto menu = [this](const char* title) {
        auto* created = new QMenu(QString::fromUtf8(title));
        m_menus.append(created);
        return created;
    };
    QMenu* application = menu(ZTApplicationInfo::kBundleName);
    addItem(application, "Preferences\u2026", "showPreferences:")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    application->addSeparator();
    addItem(application, "Quit", "terminate:")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* file = menu("File");
    addItem(file, "Open\u2026", "openDocument:")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    file->addSeparator();
    addItem(file, "Save", "saveChanges:")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    addItem(file, "Save All", "saveAllChanges:")->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    addItem(file, "Save As\u2026", "saveDocumentAs:")->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    addItem(file, "Change Save Location\u2026", "changeSaveLocation:");
    addItem(file, "Revert", "revertDocumentToSaved:");
    file->addSeparator();
    addItem(file, "Previous File", "previousFile:")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    addItem(file, "Next File", "nextFile:")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    m_removeSelectedFilesMenuItem = addItem(file, "Remove Selected Files", "removeSelectedFiles:");
    m_removeSelectedFilesMenuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    addItem(file, "Close", "performClose:")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));

    QMenu* edit = menu("Edit");
    addItem(edit, "Undo", "undo:")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    addItem(edit, "Redo", "redo:")->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    edit->addSeparator();
    addItem(edit, "Select All", "selectAll:")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));

    m_keyMenu = menu("Key");
    addItem(m_keyMenu, "None", "changeKey:", 0);
    m_keyMenu->addSeparator();
    // Tags 48 to 59 tie name, item and shortcut together: i = 9 gives tag 57, for which
    // applyKeyEquivalents uses entry 9 of its table, the letter A.
    for (int i = 0; i < 12; ++i)
        addItem(m_keyMenu, ZTTaggerSettings::kKeyNames[i], "changeKey:", 48 + i);

    m_scaleMenu = menu("Scale");
    // The tags 1 to 4 are repeated in the shortcut table of applyKeyEquivalents; change both
    // together.
    const MenuEntry scales[] = { { "Minor", "changeScale:", 1 }, { "Major", "changeScale:", 2 },
        { "Neither", "changeScale:", 3 }, { "Both", "changeScale:", 4 } };
    for (const auto& entry : scales)
        addItem(m_scaleMenu, entry.title, entry.action, entry.tag);

    m_descriptorMenu = menu("Descriptors");
    // The tag is the style's index, and the title joins the two opposite words of that style. The
    // digit shortcuts go by position in this menu, so the order here decides them too.
    for (int style = 0; style < ZTTaggerSettings::kNumberOfStyles; ++style)
        addItem(m_descriptorMenu,
            QString("%1 / %2").arg(ZTTaggerSettings::styleWord(style, true), ZTTaggerSettings::styleWord(style, false)),
            "rotateStyle:", style);

    QMenu* transients = menu("Transients");
    // "[" and "]" belong to the window itself, so that they work while the menu bar is hidden.
    addItem(transients, "Previous Division\t[", "selectPreviousTransientDivision:");
    // Qt draws the text after the tab in the shortcut column but binds no key to it.
    addItem(transients, "Next Division\t]", "selectNextTransientDivision:");
    transients->addSeparator();
    // The tag is the signed step: its sign gives the direction and its size, 1 or 5, the amount.
    m_sensitivityIncreaseMenuItem = addItem(transients, "Increase Sensitivity", "changeTransientSensitivity:", 1);
    m_sensitivityDecreaseMenuItem = addItem(transients, "Decrease Sensitivity", "changeTransientSensitivity:", -1);
    m_sensitivity5xIncreaseMenuItem
        = addItem(transients, "Increase Sensitivity 5\u00d7", "changeTransientSensitivity:", 5);
    m_sensitivity5xDecreaseMenuItem
        = addItem(transients, "Decrease Sensitivity 5\u00d7", "changeTransientSensitivity:", -5);

    QMenu* focus = menu("Focus");
    const MenuEntry focusItems[]
        = { { "Tags", "changeFocus:", 0 }, { "Transients", "changeFocus:", 1 }, { "File List", "changeFocus:", 2 } };
    for (const auto& entry : focusItems)
        addItem(focus, entry.title, entry.action, entry.tag);
    // Added apart from the loop because applyKeyEquivalents needs the item itself to give it
    // Escape.
    m_noFocusMenuItem = addItem(focus, "No Focus", "changeFocus:", 3);

    QMenu* batch = menu("Batch");
    addItem(batch, "Check All", "changeBatchAll:", 1);
    addItem(batch, "Uncheck All", "changeBatchAll:", 0);

    // Stays empty here; setupHelpMenu fills it once the resources folder is known.
    m_helpMenu = menu("Help");
}

QAction* ZTMainController::sensitivityMenuItem(bool increase, bool fivefold) const
{
    if (fivefold)
        return increase ? m_sensitivity5xIncreaseMenuItem : m_sensitivity5xDecreaseMenuItem;
    return increase ? m_sensitivityIncreaseMenuItem : m_sensitivityDecreaseMenuItem;
}

// Lists the PDF files of a folder, with the program's own help first and the others below a
// separator. These items hold a file path as data instead of a tag, and have no object name, so
// menu validation does not touch them.
void ZTMainController::setupHelpMenu(QMenu* menu, const std::filesystem::path& folder)
{
    if (!menu)
        return;
    // Clearing first lets the menu be set up again for another folder without doubling its items.
    menu->clear();
    std::vector<std::filesystem::path> files;
    std::error_code error;
    if (!folder.empty()) {
        // With the error code, a folder that does not exist yields no entries instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".pdf" && entry.is_regular_file(error))
                files.push_back(entry.path());
    }
    // Directory order depends on the file system; sorting by path gives the menu the same order
    // everywhere.
    std::sort(files.begin(), files.end());

    const std::string title = LocalizedString::forKey("Tessaryn Loop Utility Help");
    QAction* help = menu->addAction(QString::fromStdString(title));
    help->setShortcut(QKeySequence(QString::fromStdString(LocalizedString::forKey("?"))));
    // The match is exact, on the file name without its extension, so the PDF must be named just
    // like the menu title.
    auto own = std::find_if(files.begin(), files.end(), [&title](const auto& path) { return path.stem() == title; });
    if (own != files.end()) {
        help->setData(QString::fromStdString(own->string()));
        // Taken out of the list so that it does not appear a second time below the separator,
        // which is added only if other files remain.
        files.erase(own);
    } else {
        // Without a file the item has no path to open, so it is shown but cannot be chosen, nor
        // does its shortcut fire.
        help->setEnabled(false);
    }
    if (!files.empty())
        menu->addSeparator();
    for (const auto& path : files)
        menu->addAction(QString::fromStdString(path.stem().string()))->setData(QString::fromStdString(path.string()));
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        // The path is read from the item when it is chosen. With the item as context, the
        // connection ends when clear deletes the item.
        QObject::connect(item, &QAction::triggered, item,
            [item] { QDesktopServices::openUrl(QUrl::fromLocalFile(item->data().toString())); });
    }
}

// Assigns the shortcuts that are plain keys or keys with Shift; those with Ctrl are set in
// buildMainMenu. Each menu is checked for null, so a menu that was not built is passed over.
void ZTMainController::applyKeyEquivalents(bool japaneseLayout)
{
    if (m_noFocusMenuItem)
        m_noFocusMenuItem->setShortcut(QKeySequence(Qt::Key_Escape));
    if (m_keyMenu) {
        for (int i = 0; i < 12; ++i)
            if (QAction* item = itemWithTag(m_keyMenu, 48 + i))
                item->setShortcut(shortcut(kKeyEquivalents[i].key, kKeyEquivalents[i].shift));
    }
    if (m_scaleMenu) {
        // These letters must stay clear of the key menu's. B has no sharp there, which leaves
        // Shift-B free for tag 4.
        const struct {
            int tag;
            int key;
            bool shift;
        } scales[]
            = { { 1, Qt::Key_M, false }, { 2, Qt::Key_M, true }, { 3, Qt::Key_N, false }, { 4, Qt::Key_B, true } };
        for (const auto& scale : scales)
            if (QAction* item = itemWithTag(m_scaleMenu, scale.tag))
                item->setShortcut(shortcut(scale.key, scale.shift));
    }
    if (m_descriptorMenu) {
        // Digits go to the first nine items in menu order, the third getting the key 3; items
        // after the ninth have no shortcut.
        int digit = 1;
        for (QAction* item : m_descriptorMenu->actions())
            if (!item->isSeparator() && digit <= 9)
                item->setShortcut(QKeySequence(Qt::Key(Qt::Key_0 + digit++)));
    }
    // On Japanese keyboards "=" is typed as Shift with the minus key, which would collide with the
    // fivefold decrease. The "^" key, next to minus there, takes its place.
    const int increase = japaneseLayout ? Qt::Key_AsciiCircum : Qt::Key_Equal;
    // The four items are created together in buildMainMenu, so testing one of them covers all
    // four.
    if (m_sensitivityIncreaseMenuItem) {
        m_sensitivityIncreaseMenuItem->setShortcut(shortcut(increase, false));
        m_sensitivityDecreaseMenuItem->setShortcut(shortcut(Qt::Key_Minus, false));
        m_sensitivity5xIncreaseMenuItem->setShortcut(shortcut(increase, true));
        m_sensitivity5xDecreaseMenuItem->setShortcut(shortcut(Qt::Key_Minus, true));
    }
}

// Built at the first request and reused afterwards. The controls get their values in
// showPreferences and not here, so a caller that only fetches the window sees them unset.
QDialog* ZTMainController::preferencesWindow()
{
    if (m_preferencesWindow)
        return m_preferencesWindow;
    auto* window = new QDialog();
    window->setObjectName("preferencesWindow");
    window->setWindowTitle("Preferences");
    auto* layout = new QVBoxLayout(window);
    m_openPanelPrefButton = new QCheckBox("Show the Open panel at launch", window);
    m_openPanelPrefButton->setObjectName("openPanelPrefButton");
    layout->addWidget(m_openPanelPrefButton);
    layout->addSpacing(8);
    layout->addWidget(new QLabel("After a WAV file was saved as AIFF:", window));
    // The group makes the radio buttons exclusive and uses each choice's tag as its button id.
    // That id is also the number stored in the preferences, so changing a tag changes the meaning
    // of values already saved.
    m_switchEditingPrefMatrix = new QButtonGroup(window);
    const struct {
        const char* title;
        int tag;
    } choices[] = { { "Ask each time", kAskEachTime }, { "Edit the AIFF file", kSwitchToAIFF },
        { "Keep editing the WAV file", kKeepWAV } };
    for (const auto& choice : choices) {
        auto* button = new QRadioButton(choice.title, window);
        button->setObjectName(QString("switchEditingPref%1").arg(choice.tag));
        m_switchEditingPrefMatrix->addButton(button, choice.tag);
        layout->addWidget(button);
    }
    QObject::connect(m_openPanelPrefButton, &QCheckBox::toggled, window, [this] { changeOpenPanelPref(); });
    // idClicked reports clicks by the user and not setChecked, so filling in the stored choice
    // does not write it back. The check box above uses toggled, which does report setChecked.
    QObject::connect(
        m_switchEditingPrefMatrix, &QButtonGroup::idClicked, window, [this] { changeSwitchEditingPref(); });
    m_preferencesWindow = window;
    return window;
}

void ZTMainController::showPreferences()
{
    QDialog* window = preferencesWindow();
    // Blocks the toggled signal while the stored value is filled in; otherwise showing the window
    // would write the preference it has just read. The block lasts until the function returns.
    const QSignalBlocker blockCheck(m_openPanelPrefButton);
    m_openPanelPrefButton->setChecked(LoopPreferences::boolForKey(ZTOpenPanelOnLaunchKey));
    // A stored number that matches no choice finds no button, and the buttons are left as they
    // are.
    if (QAbstractButton* cell = m_switchEditingPrefMatrix->button(LoopPreferences::intForKey(ZTSwitchAfterConvertKey)))
        cell->setChecked(true);
    window->show();
    window->raise();
    window->activateWindow();
}

void ZTMainController::changeOpenPanelPref()
{
    LoopPreferences::setBool(m_openPanelPrefButton->isChecked(), ZTOpenPanelOnLaunchKey);
}

void ZTMainController::changeSwitchEditingPref()
{
    // checkedId is -1 while no button is checked, and that must not be stored as a choice.
    if (m_switchEditingPrefMatrix->checkedId() >= 0)
        LoopPreferences::setInt(m_switchEditingPrefMatrix->checkedId(), ZTSwitchAfterConvertKey);
}

// Must name the same actions as performAction: one listed only here would look available and do
// nothing when chosen.
bool ZTMainController::respondsToAction(std::string_view action) const
{
    return action == "showPreferences:" || action == "terminate:" || action == "openDocument:";
}

// The sender is not used, and an action not named here is ignored.
void ZTMainController::performAction(std::string_view action, foundation::Object*)
{
    if (action == "showPreferences:") {
        showPreferences();
    } else if (action == "terminate:") {
        if (auto* application = ui::Application::shared())
            application->terminate();
    } else if (action == "openDocument:") {
        // The open panel belongs to the key window when that window is loaded; otherwise it is
        // given no parent window.
        ui::WindowController* key
            = ui::Application::shared() ? ui::Application::shared()->keyWindowController() : nullptr;
        ui::DocumentController::shared().openDocument(key && key->isWindowLoaded() ? key->window() : nullptr);
    }
}

// The file is read into the current document, so files opened one after another gather in the same
// window. An untitled document is opened first when there is none.
bool ZTMainController::applicationOpenFile(const std::string& path)
{
    auto& documents = ui::DocumentController::shared();
    ui::Document* document = documents.currentDocument();
    // Holds the new document until the file has been read, since document itself is a plain
    // pointer that keeps nothing alive.
    foundation::Ref<ui::Document> opened;
    if (!document) {
        opened = documents.openUntitledDocumentOfType(ZTApplicationInfo::kDocumentType, true);
        document = opened.get();
    }
    if (document)
        document->readFromFile(path, ZTApplicationInfo::kDocumentType);
    return true;
}

void ZTMainController::applicationWillTerminate()
{
    // The application and the destructor may both call this; the second call must not clear
    // services that a newer controller has set up since.
    if (m_isTerminating)
        return;
    // Set before anything is taken down, so that a call coming back in from the steps below
    // returns at once.
    m_isTerminating = true;
    // A controller that is no longer the shared one must not mark the whole process as ending.
    if (g_shared == this)
        ZTTermination::setTerminating(true);
    // Posted while the services are still in place, since observers may need them to stop
    // playback.
    foundation::NotificationCenter::defaultCenter().post(ZTStopTransportNotification, this);
    // Clears the plain pointers first, so that nobody can fetch an object released by the next two
    // lines.
    foundation::HostServices::clear();
    // Goes before the middle man, because the configuration was given a plain pointer to it in the
    // constructor.
    m_configuration = nullptr;
    m_middleMan = nullptr;
    // Comes last, after playback was told to stop and both service objects were let go.
    MediaManager::sharedMediaManager()->removeAllSources();
}
