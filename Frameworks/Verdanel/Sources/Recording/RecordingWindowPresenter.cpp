/*
 * Keeps the state behind a recording window and drives the recording front end. setup() makes the
 * front end, restores the stored devices and gain and starts watching the folder; tearDown()
 * undoes this in reverse dependence. In between, a user's action changes a member, passes it to
 * the front end and ends in the view's refresh(), which reads the state back. Device changes,
 * write errors and empty takes become incidents, gathered for a short time and told as one alert.
 * The work belongs to the main thread, and writing a take may run events in between, so stop()
 * guards against being entered twice.
 */
#include "Verdanel/Recording/RecordingWindowPresenter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>

#include "Document/LoopModel.h"
#include "Foundation/ScopeGuard.h"
#include "Foundation/ThreadKind.h"
#include "Plinthe/IO/CRecordingFileWriter.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "UI/Timers/Timer.h"
#include "Verdanel/LoopFileUtilities.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/AvailableSpace.h"
#include "Verdanel/Recording/RecordingTexts.h"
#include "Verdanel/Recording/RecordingWindowRules.h"
#include "Verdanel/Recording/VUMeter.h"

namespace {

// The meters are read thirty times a second.
constexpr double kMeterInterval = 1.0 / 30.0;
// The free space is looked at more often during a recording, when the take itself uses it up:
// record() sets this interval, and stop() or a failed start goes back to the idle one.
constexpr double kSpaceIntervalRecording = 3.0;
constexpr double kSpaceIntervalIdle = 10.0;
constexpr double kMeterSilence = 0.0;
constexpr double kMeterTop = 1.0;

// Takes a fader position and gives its decibels with two decimals. taperGain() leads from position
// to decibels and untaperGain() back; mixing them up still compiles.
std::string gainTextFor(double position)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(taperGain(float(position))));
    return text;
}

// A whole number as the gain field takes it: optional blanks, a sign, digits with at most one
// decimal point; nothing else.
bool parsedNumber(const std::string& text, double& value)
{
    const char* begin = text.c_str();
    while (*begin == ' ')
        ++begin;
    // Without this test an empty field would pass as 0: strtod() would convert nothing and leave
    // its end at the terminator, which is what the last check accepts.
    if (*begin == '\0')
        return false;
    char* end = nullptr;
    value = std::strtod(begin, &end);
    // Blanks may follow the number but nothing else: "-6.5 " gives -6.5, while "6 dB" stops at the
    // 'd' and is refused.
    while (end && *end == ' ')
        ++end;
    // strtod also reads hexadecimal, "inf" and "nan", which no one types as a gain.
    return end && *end == '\0' && std::isfinite(value) && text.find_first_of("xXnN") == std::string::npos;
}

} // namespace

// The meters and the space bar may be null and are tested at each use, but the song is used
// untested from setup() on. The front end is not made here, so the devices stay untouched until
// setup().
RecordingWindowPresenter::RecordingWindowPresenter(LoopModel* song, std::string destinationFolder,
    RecordingWindowView& view, VUMeterModel* leftMeter, VUMeterModel* rightMeter, AvailableSpaceModel* spaceBar)
    : m_song(song)
    , m_view(view)
    , m_destinationFolder(LoopFileUtilities::standardizedPath(destinationFolder))
    , m_leftMeter(leftMeter)
    , m_rightMeter(rightMeter)
    , m_spaceBar(spaceBar)
{
    MAIN_THREAD;
    // The front end reads the levels as fader positions: the meters run from silence to the
    // fader's top (+6 dB), their lights go on at full scale, and they fall over the whole scale
    // in about a second.
    for (VUMeterModel* meter : { leftMeter, rightMeter }) {
        if (!meter)
            continue;
        meter->setMinValue(kMeterSilence);
        meter->setMaxValue(kMeterTop);
        meter->setPeakLightValue(untaperGain(0.0f));
        meter->setDecayDelta(kMeterTop - kMeterSilence);
        meter->resetToMinValue();
    }
}

// The timers' callbacks hold this object, so none may outlive it. The song's transport and the
// engine's mute are not put back here; that is the work of tearDown().
RecordingWindowPresenter::~RecordingWindowPresenter()
{
    setMetersEnabled(false);
    if (m_incidentTimer)
        m_incidentTimer->invalidate();
    if (m_folderTimer)
        m_folderTimer->invalidate();
}

std::string RecordingWindowPresenter::defaultDestinationFolder()
{
    MAIN_THREAD;
    return LoopFileUtilities::standardizedPath(LoopPreferences::stringForKey(LoopDefaultRecordingPathKey));
}

LoopSongDocument* RecordingWindowPresenter::document() const { return LoopSongDocument::of(m_song); }

// Its steps build on one another: the folder exists before it is searched for interrupted takes,
// the front end before the menus are filled, and both selections before a device is applied.
void RecordingWindowPresenter::setup()
{
    MAIN_THREAD;
    // Saved first, so that tearDown() can give the song back the transport mode it had before the
    // window.
    m_oldLoopTransport = m_song->loopTransport();
    LoopFileUtilities::ensureDirectoryExists(m_destinationFolder);
    if (const std::string recovered = recoverInterruptedRecordings(m_destinationFolder); !recovered.empty())
        m_view.showAlert(recovered);
    m_frontEnd = RecordingManager::initWithModel(m_song);
    // The route refers to the front end, so it is made after it and in tearDown() goes before it.
    m_route = std::make_unique<RecordingErrorRoute>(*m_frontEnd, *this, followsSectionFailures());
    if (m_spaceBar)
        m_spaceBar->setVolumePath(m_destinationFolder);

    updateAudioMenus();
    // An empty preference counts as none stored, which lets the default device be taken below.
    auto stored = [](const char* key) {
        std::string text = LoopPreferences::stringForKey(key);
        return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
    };
    const std::optional<std::string> storedInput = stored(LoopInputDeviceNameKey);
    std::string title = RecordingManager::menuTitleForDeviceName(
        RecordingManager::deviceNameFromString(storedInput), RecordingManager::stereoPairFromName(storedInput));
    if (title.empty())
        title = m_frontEnd->defaultInputDeviceName();
    m_inputSelection = itemForTitle(m_inputMenu, title, {});
    const std::optional<std::string> storedMonitor = stored(LoopMonitorDeviceNameKey);
    const std::optional<std::string> monitorName = RecordingManager::deviceNameFromString(storedMonitor);
    title = RecordingManager::menuTitleForDeviceName(monitorName, RecordingManager::stereoPairFromName(storedMonitor));
    if (title.empty())
        title = m_frontEnd->defaultMonitorDeviceName();
    // A monitor stored as switched off is matched by the stored name and not by its title; it
    // selects "None", which updateAudioMenus() keeps as the last item.
    m_monitorSelection = monitorName == RecordingManager::disabledDeviceName() ? m_monitorMenu.count() - 1
                                                                               : itemForTitle(m_monitorMenu, title, {});
    // The input goes to the front end together with the monitor's ID, so both selections have to
    // be settled before this call.
    applyInputChoice();
    applyMonitorChoice();

    // The preferences hold decibels; the slider holds their fader positions.
    m_gainMinimum = untaperGain(LoopPreferences::floatForKey(LoopMinimumGainKey));
    m_gainMaximum = untaperGain(LoopPreferences::floatForKey(LoopMaximumGainKey));
    // Written as a negation so that a NaN maximum is caught too. std::clamp() needs a lower limit
    // that is not above the upper one; a stored maximum below the minimum shrinks the range to the
    // minimum alone.
    if (!(m_gainMaximum > m_gainMinimum))
        m_gainMaximum = m_gainMinimum;
    m_gainDefault = std::clamp(
        double(untaperGain(LoopPreferences::floatForKey(LoopDefaultMasterGainKey))), m_gainMinimum, m_gainMaximum);
    // Goes through the slider's own path, so that position, text, front end and view start out
    // agreeing.
    gainSliderChanged(m_gainDefault);

    m_loopBeats = m_song->loopRange();
    m_nameEditable = true;
    m_folderWritable = recordingwindow::isWritableFolder(m_destinationFolder);
    // A folder that cannot be written to is reported at this point; later changes found by
    // checkFolder() only refresh the window.
    if (!m_folderWritable)
        m_route->postDestinationDoesNotExist();
    if (!m_folderTimer)
        m_folderTimer = ui::Timer::scheduledTimer(kFolderCheckSeconds, true, [this](ui::Timer&) { checkFolder(); });
    m_view.deviceMenusChanged();
    m_view.refresh();
}

// The timers stop first, because their callbacks use the front end; then the route goes, then the
// front end it refers to. Call it only after setup(): the last line writes back the transport mode
// saved there.
void RecordingWindowPresenter::tearDown()
{
    MAIN_THREAD;
    setMetersEnabled(false);
    if (m_incidentTimer)
        m_incidentTimer->invalidate();
    m_incidentTimer = {};
    if (m_folderTimer)
        m_folderTimer->invalidate();
    m_folderTimer = {};
    // An incident still waiting for its timer is dropped without an alert.
    m_pendingIncident.reset();
    // The engine's mute would outlast the window, so it is lifted whatever the check box said.
    if (m_frontEnd)
        m_frontEnd->setEngineMute(false);
    m_muted = false;
    m_route.reset();
    m_frontEnd = nullptr;
    m_song->setLoopTransport(m_oldLoopTransport);
}

// Device menus

void RecordingWindowPresenter::updateAudioMenus()
{
    m_inputMenu.removeAllItems();
    m_inputDevices = m_frontEnd->inputDevices();
    m_frontEnd->updateMenu(m_inputMenu, m_inputDevices);
    // Keeps the input menu from being empty, which itemForTitle() relies on when it answers the
    // last item.
    if (m_inputMenu.count() == 0)
        m_inputMenu.addItem(recordingtexts::text("None"));
    m_monitorMenu.removeAllItems();
    m_monitorDevices = m_frontEnd->monitorDevices();
    m_frontEnd->updateMenu(m_monitorMenu, m_monitorDevices);
    if (m_monitorMenu.count() > 0)
        m_monitorMenu.addSeparator();
    // "None" is the monitor menu's last item in every case; other methods select it as count() -
    // 1.
    m_monitorMenu.addItem(recordingtexts::text("None"));
}

// Tries the title, then the fallback, then settles for the last item. In a monitor menu of two
// devices, a separator and "None", an unknown title gives index 3, which is "None"; in an input
// menu with devices it gives the last device. The menu must not be empty, or count() - 1 would
// wrap around.
std::size_t RecordingWindowPresenter::itemForTitle(
    const RecordingDeviceMenu& menu, const std::string& title, const std::string& fallback)
{
    if (auto item = menu.indexOfItemWithTitle(title))
        return *item;
    if (auto item = menu.indexOfItemWithTitle(fallback); item && !fallback.empty())
        return *item;
    return menu.count() - 1;
}

// An item that has no device description, such as "None", gives kNoDevice, which the front end is
// then handed like any other choice.
std::uint32_t RecordingWindowPresenter::deviceIDForMenuItem(const RecordingDeviceMenu& menu, std::size_t item)
{
    MAIN_THREAD;
    const std::optional<foundation::PropertyList> description
        = RecordingManager::deviceDictionaryForMenuItem(menu, item);
    if (!description)
        return RecordingManager::kNoDevice;
    const foundation::PropertyList* id = description->find(RecordingDeviceIDKey);
    return id ? id->uint32Value() : RecordingManager::kNoDevice;
}

// A positive tag is the stereo pair; any other tag, or an index past the end, gives 0.
std::uint32_t RecordingWindowPresenter::stereoPairForMenuItem(const RecordingDeviceMenu& menu, std::size_t item)
{
    MAIN_THREAD;
    return item < menu.count() && menu.item(item).tag > 0 ? std::uint32_t(menu.item(item).tag) : 0;
}

void RecordingWindowPresenter::applyInputChoice()
{
    m_frontEnd->setDeviceIDForInput(deviceIDForMenuItem(m_inputMenu, m_inputSelection),
        stereoPairForMenuItem(m_inputMenu, m_inputSelection), deviceIDForMenuItem(m_monitorMenu, m_monitorSelection));
}

void RecordingWindowPresenter::applyMonitorChoice()
{
    m_frontEnd->setDeviceIDForMonitor(deviceIDForMenuItem(m_monitorMenu, m_monitorSelection),
        stereoPairForMenuItem(m_monitorMenu, m_monitorSelection));
}

void RecordingWindowPresenter::inputDeviceChanged(std::size_t item)
{
    MAIN_THREAD;
    // A stale index or a separator changes nothing, so the selection never lands on an item that
    // is no device choice.
    if (item >= m_inputMenu.count() || m_inputMenu.item(item).separator)
        return;
    m_inputSelection = item;
    // A fresh choice ends the story of a removed device: from now on a device that fails to start
    // is reported again.
    m_deviceGone = false;
    // While menu actions are disabled the selection is remembered but not handed to the front end.
    if (!m_audioMenuActionDisabled && m_frontEnd) {
        applyInputChoice();
        followInputWithMeters();
    }
    m_view.refresh();
}

void RecordingWindowPresenter::monitorDeviceChanged(std::size_t item)
{
    MAIN_THREAD;
    if (item >= m_monitorMenu.count() || m_monitorMenu.item(item).separator)
        return;
    m_monitorSelection = item;
    m_deviceGone = false;
    if (!m_audioMenuActionDisabled && m_frontEnd)
        applyMonitorChoice();
    m_view.refresh();
}

// Called when the set of devices may have changed. It ends a recording whose input has gone, then
// rebuilds both menus and finds the earlier choices in them by title.
void RecordingWindowPresenter::rebuildDeviceMenus()
{
    MAIN_THREAD;
    if (!m_frontEnd)
        return;
    if (isRecording()) {
        const std::uint32_t input = m_frontEnd->deviceIDForInput();
        const RecordingDeviceCatalogue inputs = m_frontEnd->inputDevices();
        const bool stillThere
            = std::any_of(inputs.begin(), inputs.end(), [input](const auto& entry) { return entry.first == input; });
        if (!stillThere) {
            RecordingIncident incident;
            incident.cause = RecordingIncident::Cause::kInputRemoved;
            // The name is looked up before updateAudioMenus() replaces the catalogues, since the
            // old ones still know the removed device.
            incident.detail = knownDeviceName(input).value_or(recordingtexts::text("Unknown device"));
            incident.stoppedRecording = true;
            // The stop comes before the report, so that the file and its length are settled when
            // the alert asks for them.
            specialStop();
            reportIncident(incident);
        }
    }
    // Titles are kept because indices do not survive the rebuild: when the device at 1 goes, the
    // one at 2 moves up to 1. With no input at all the title stays unset, and the default input is
    // looked for instead.
    std::optional<std::string> inputTitle;
    if (hasInput() && m_inputSelection < m_inputMenu.count())
        inputTitle = m_inputMenu.item(m_inputSelection).title;
    std::optional<std::string> monitorTitle;
    if (m_monitorSelection < m_monitorMenu.count())
        monitorTitle = m_monitorMenu.item(m_monitorSelection).title;
    // A monitor of "None" stays none; it is the menu's last item either way.
    const bool monitorWasNone = deviceIDForMenuItem(m_monitorMenu, m_monitorSelection) == RecordingManager::kNoDevice;
    updateAudioMenus();
    m_inputSelection
        = itemForTitle(m_inputMenu, inputTitle.value_or(std::string()), m_frontEnd->defaultInputDeviceName());
    m_monitorSelection = monitorWasNone
        ? m_monitorMenu.count() - 1
        : itemForTitle(m_monitorMenu, monitorTitle.value_or(std::string()), m_frontEnd->defaultMonitorDeviceName());
    // A running recording keeps its devices untouched (preparing them again would stop them for
    // a moment): the menus' choices reach the front end once it has stopped.
    m_choicesPending = isRecording();
    if (!m_choicesPending)
        applyChoices();
    m_view.deviceMenusChanged();
    m_view.refresh();
}

// Hands both selections to the front end, at once from rebuildDeviceMenus() or, after a device
// change during a recording, from stop().
void RecordingWindowPresenter::applyChoices()
{
    m_choicesPending = false;
    applyInputChoice();
    applyMonitorChoice();
    followInputWithMeters();
}

// Goes straight to the front end and leaves the menu's selection alone; the monitor passed along
// is the one the front end already has. It needs a front end, so setup() must have run.
void RecordingWindowPresenter::setInput(std::uint32_t device, std::uint32_t stereoPair)
{
    MAIN_THREAD;
    m_deviceGone = false;
    m_frontEnd->setDeviceIDForInput(device, stereoPair, m_frontEnd->deviceIDForMonitor());
    m_view.refresh();
}

void RecordingWindowPresenter::setMonitor(std::uint32_t device, std::uint32_t stereoPair)
{
    MAIN_THREAD;
    m_deviceGone = false;
    m_frontEnd->setDeviceIDForMonitor(device, stereoPair);
}

bool RecordingWindowPresenter::hasInput() const
{
    MAIN_THREAD;
    return m_frontEnd && m_frontEnd->deviceIDForInput() != RecordingManager::kNoDevice;
}

bool RecordingWindowPresenter::hasMonitor() const
{
    MAIN_THREAD;
    return m_frontEnd && m_frontEnd->deviceIDForMonitor() != RecordingManager::kNoDevice;
}

// Gain and mute

double RecordingWindowPresenter::gainMinimumDecibels() const { return taperGain(float(m_gainMinimum)); }

double RecordingWindowPresenter::gainMaximumDecibels() const { return taperGain(float(m_gainMaximum)); }

// The one place where the gain is set; the text field and setup() end here too. The front end
// receives decibels, while the member keeps the fader position.
void RecordingWindowPresenter::gainSliderChanged(double position)
{
    MAIN_THREAD;
    // std::clamp() would let a NaN through, so a position that is not finite falls to the minimum.
    m_gainPosition = std::isfinite(position) ? std::clamp(position, m_gainMinimum, m_gainMaximum) : m_gainMinimum;
    m_gainText = gainTextFor(m_gainPosition);
    if (m_frontEnd)
        m_frontEnd->setGain(taperGain(float(m_gainPosition)));
    m_view.refresh();
}

void RecordingWindowPresenter::gainTextChanged(const std::string& text)
{
    MAIN_THREAD;
    double decibels = 0.0;
    if (parsedNumber(text, decibels)) {
        // May lie outside the range for now, as gainSliderChanged() clamps it: "20" with a maximum
        // of 6 dB ends at the maximum's position, and the field then shows that gain.
        const double position = untaperGain(float(decibels));
        if (position != m_gainPosition)
            m_gainPosition = position;
    }
    // Writes the slider's gain back into the field, a refused text included.
    gainSliderChanged(m_gainPosition);
}

void RecordingWindowPresenter::muteTimelineChanged(bool mute)
{
    MAIN_THREAD;
    m_muted = mute;
    if (m_frontEnd)
        m_frontEnd->setEngineMute(mute);
    m_view.refresh();
}

// Name and destination

void RecordingWindowPresenter::setName(const std::string& text)
{
    MAIN_THREAD;
    // The rules may alter what was typed. The altered text is what is stored, and the refresh puts
    // it into the field; the beep tells the user that something was cut.
    const recordingwindow::EditedName edited = recordingwindow::editedName(text);
    if (edited.cut)
        m_view.beep();
    m_name = edited.text;
    m_view.refresh();
}

std::string RecordingWindowPresenter::currentDestinationPath() const
{
    MAIN_THREAD;
    return recordingwindow::destinationPath(m_destinationFolder, m_name);
}

bool RecordingWindowPresenter::fileExistsAtCurrentDestinationPath() const
{
    MAIN_THREAD;
    const std::string path = currentDestinationPath();
    // With an error code exists() does not throw; a path that cannot be examined counts as not
    // existing.
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

std::string RecordingWindowPresenter::overwriteWarningText() const
{
    MAIN_THREAD;
    return showsOverwriteWarning() ? recordingtexts::filled("FileExistsFmt", currentDestinationPath()) : std::string();
}

bool RecordingWindowPresenter::canRecord() const
{
    MAIN_THREAD;
    // While stop() is still writing, events are handled in between, so a new recording is ruled
    // out until the take is finished.
    return !m_finishingTake && recordingwindow::canRecord(m_destinationFolder, m_name, hasInput());
}

// Describes the selected menu item and not the device in use, which can differ while choices are
// pending during a recording.
std::string RecordingWindowPresenter::settingsDeviceText() const
{
    MAIN_THREAD;
    const std::optional<foundation::PropertyList> description
        = RecordingManager::deviceDictionaryForMenuItem(m_inputMenu, m_inputSelection);
    if (!description || description->count() == 0)
        return recordingtexts::text("None");
    // A missing value shows as "-". The %g form drops needless decimals, so a rate of 44100.0
    // reads "44100".
    auto number = [&](const char* key) {
        const foundation::PropertyList* value = description->find(key);
        if (!value)
            return std::string("-");
        char text[32];
        std::snprintf(text, sizeof text, "%g", value->doubleValue());
        return std::string(text);
    };
    auto string = [&](const char* key) {
        const foundation::PropertyList* value = description->find(key);
        // A value of another type counts as missing, which leaves an empty place between the
        // commas.
        return value && value->is(foundation::PropertyList::Type::String) ? value->stringValue() : std::string();
    };
    return recordingtexts::text("Sample Rate") + ": " + number(RecordingDeviceSampleRateKey) + ", "
        + recordingtexts::text("Bit Depth") + ": " + number(RecordingDeviceBitsPerChannelKey) + ", "
        + string(RecordingDeviceFormatIDDescriptionKey) + ", " + string(RecordingDeviceFormatFlagsDescriptionKey);
}

std::string RecordingWindowPresenter::settingsFileText() const
{
    MAIN_THREAD;
    const std::string path = currentDestinationPath();
    // Without a usable name there is no path yet, so the folder is shown instead.
    return path.empty() ? m_destinationFolder : path;
}

// Recording

void RecordingWindowPresenter::record()
{
    MAIN_THREAD;
    // Taken before anything changes, and the name is locked right after, so what the field shows
    // stays the name being recorded. This method does not test canRecord(); that is left to its
    // caller.
    const std::string path = currentDestinationPath();
    m_nameEditable = false;
    m_deviceGone = false;
    // A start that fails leaves the window as it was: ready to record.
    foundation::ScopeFailure restore([this] {
        // Runs only when an exception leaves this method, which then travels on to the caller.
        m_frontEnd->abandonRecording();
        m_nameEditable = true;
        if (m_spaceBar)
            m_spaceBar->setUpdateInterval(kSpaceIntervalIdle);
    });
    if (m_spaceBar)
        m_spaceBar->setUpdateInterval(kSpaceIntervalRecording);
    std::error_code error;
    // weakly_canonical() resolves links in the part that exists and accepts a file that does not
    // exist yet. If it fails, the path is used as it was built.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    m_frontEnd->recordToPath(error ? path : resolved.string());
    m_view.refresh();
}

void RecordingWindowPresenter::stop()
{
    MAIN_THREAD;
    // What runs while the take goes to the disk (an error's handler) finds the stop under way.
    if (m_finishingTake)
        return;
    // Asked before the front end stops, because afterwards the answer would be no.
    const bool wasRecording = isRecording();
    {
        // The block ends before the follow-up below, so by then the flag is cleared and the
        // progress sheet hidden, even when the stop throws.
        m_finishingTake = true;
        bool shown = false;
        const foundation::ScopeExit finished([&] {
            m_finishingTake = false;
            if (shown)
                m_view.endProgress();
        });
        m_frontEnd->stop([&](const loop::CRecordManager::FinishProgress& progress) {
            // A short write shows no sheet, since one that flashes by would only disturb. Once the
            // delay has passed the sheet stays until the end, and the window is refreshed a single
            // time for it.
            if (!shown && progress.seconds >= kProgressDelaySeconds) {
                shown = true;
                m_view.refresh();
            }
            if (shown)
                m_view.showProgress(recordingtexts::text("Writing the take to disk\u2026"), progress.fraction);
            // Called at every progress step, shown or not, so that the window keeps drawing.
            // Timers run here as well and may lead back into this object, which is why
            // m_finishingTake is set before the stop.
            m_view.keepResponsive();
        });
    }
    if (wasRecording) {
        if (LoopSongDocument* song = document())
            song->stopTransport(nullptr);
        // No frame arrived, so no file was made: the user is told, once with whatever ended it.
        // A take left to a disk that did not answer was told of as it was left.
        const std::optional<std::string> path = m_frontEnd->recordingPath();
        std::error_code error;
        if (!m_frontEnd->recordedSource() && !m_frontEnd->takeLeftUnfinished()
            && !(path && std::filesystem::exists(*path, error)))
            reportIncident({ RecordingIncident::Cause::kNothingRecorded, std::string(), false });
        // A device change during the recording left these waiting; now applying them interrupts
        // nothing.
        if (m_choicesPending)
            applyChoices();
    }
    if (m_spaceBar)
        m_spaceBar->setUpdateInterval(kSpaceIntervalIdle);
    m_view.refresh();
}

bool RecordingWindowPresenter::isRecording() const { return m_frontEnd && m_frontEnd->isRecording(); }

// Closing is refused while a take is recorded, is being written by the front end, or is being
// finished in stop(). Without a front end there is nothing to lose.
bool RecordingWindowPresenter::windowShouldClose() const
{
    MAIN_THREAD;
    return !m_frontEnd || (!m_frontEnd->isRecording() && !m_frontEnd->isWriting() && !m_finishingTake);
}

void RecordingWindowPresenter::play() { m_song->setLoopTransport(true); }

void RecordingWindowPresenter::setMetersEnabled(bool enabled)
{
    MAIN_THREAD;
    // The wish is stored apart from the timer, so meters switched on without an input start by
    // themselves once one is chosen.
    m_metersWanted = enabled;
    followInputWithMeters();
}

// Brings the timer in line with two conditions, meters wanted and an input present. It may be
// called after any change: a timer already running is kept, and one no longer needed is stopped.
void RecordingWindowPresenter::followInputWithMeters()
{
    if (m_metersWanted && hasInput()) {
        if (!m_meterTimer)
            m_meterTimer = ui::Timer::scheduledTimer(kMeterInterval, true, [this](ui::Timer&) { updateMeters(); });
        return;
    }
    if (m_meterTimer) {
        m_meterTimer->invalidate();
        m_meterTimer = {};
    }
}

void RecordingWindowPresenter::updateMeters()
{
    MAIN_THREAD;
    if (!m_frontEnd)
        return;
    float left = 0.0f;
    float right = 0.0f;
    // One call fills both levels, so the two meters show the same moment.
    m_frontEnd->meterValueForLeft(left, right);
    if (m_leftMeter)
        m_leftMeter->update(left);
    if (m_rightMeter)
        m_rightMeter->update(right);
}

void RecordingWindowPresenter::displayErrorDialog(const std::string& text) { m_view.showAlert(text); }

void RecordingWindowPresenter::checkFolder()
{
    MAIN_THREAD;
    const bool writable = recordingwindow::isWritableFolder(m_destinationFolder);
    // The timer comes round again and again, but the window is refreshed only when the answer has
    // changed.
    if (writable == m_folderWritable)
        return;
    m_folderWritable = writable;
    m_view.refresh();
}

std::string RecordingWindowPresenter::recoverInterruptedRecordings(const std::string& folder)
{
    MAIN_THREAD;
    std::vector<std::pair<std::string, double>> recovered;
    // The length is frames divided by rate: 88200 frames at 44100 make 2.0 seconds. A rate of zero
    // gives a length of 0 instead of a division by zero.
    for (const loop::CRecordingFileWriter::Recovered& file : loop::CRecordingFileWriter::recoverInterrupted(folder))
        recovered.emplace_back(
            file.path.filename().string(), file.sampleRate > 0.0 ? double(file.frames) / file.sampleRate : 0.0);
    return recoveredText(recovered, folder);
}

// Errors told as one alert

std::optional<std::string> RecordingWindowPresenter::knownDeviceName(std::uint32_t device) const
{
    MAIN_THREAD;
    // Reads the catalogues of the last menu update and not the present devices, so a device that
    // has just gone can still be named.
    for (const RecordingDeviceCatalogue* catalogue : { &m_inputDevices, &m_monitorDevices })
        for (const auto& [id, description] : *catalogue)
            if (id == device)
                if (const foundation::PropertyList* name = description.find(RecordingDeviceNameKey);
                    name && name->is(foundation::PropertyList::Type::String))
                    return name->stringValue();
    return std::nullopt;
}

// Gathers what happens within a short time into one incident, since a single event such as an
// unplugged device tends to raise several errors. The alert follows when the timer fires.
void RecordingWindowPresenter::reportIncident(const RecordingIncident& incident)
{
    MAIN_THREAD;
    using Cause = RecordingIncident::Cause;
    // The devices are stopped and started again after a device went: a start refused then is that
    // event's, told already, however long after it comes.
    if (incident.cause == Cause::kInputRemoved || incident.cause == Cause::kMonitorRemoved)
        m_deviceGone = true;
    else if (incident.cause == Cause::kDeviceFailed && m_deviceGone)
        return;
    if (!m_pendingIncident) {
        m_pendingIncident = incident;
    } else {
        // The graver cause tells the story; a later write failure says more than an earlier one.
        const bool stopped = m_pendingIncident->stoppedRecording || incident.stoppedRecording;
        // The causes are compared by their enum values, so their order of declaration is their
        // gravity; a new cause has to be placed with that in mind.
        if (incident.cause > m_pendingIncident->cause
            || (incident.cause == m_pendingIncident->cause && incident.cause == RecordingIncident::Cause::kWriteFailed
                && !incident.detail.empty()))
            m_pendingIncident = incident;
        // Either report is enough: if a write failure stopped the recording and a graver cause
        // that stopped nothing replaces it, the alert still says that the recording was stopped.
        m_pendingIncident->stoppedRecording = stopped;
    }
    // The first incident starts the wait and later ones do not prolong it, so a stream of errors
    // cannot put the alert off for ever.
    if (!m_incidentTimer)
        m_incidentTimer = ui::Timer::scheduledTimer(kIncidentSeconds, false, [this](ui::Timer&) {
            // Cleared before showing, so that an incident arriving during the alert starts a timer
            // of its own.
            m_incidentTimer = {};
            showPendingIncident();
        });
    m_view.refresh();
}

void RecordingWindowPresenter::showPendingIncident()
{
    MAIN_THREAD;
    // A call that comes before the timer has fired takes over its work, so the timer is cancelled
    // and the incident is told once.
    if (m_incidentTimer) {
        m_incidentTimer->invalidate();
        m_incidentTimer = {};
    }
    if (!m_pendingIncident)
        return;
    // Copied and cleared before the alert, because showing it may let events run that report the
    // next incident.
    const RecordingIncident incident = *m_pendingIncident;
    m_pendingIncident.reset();
    // Every device but the one without sound gone: the sound server itself ended.
    bool serverEnded = false;
    if (m_frontEnd
        && (incident.cause == RecordingIncident::Cause::kInputRemoved
            || incident.cause == RecordingIncident::Cause::kMonitorRemoved)) {
        const std::vector<std::uint32_t> devices = m_frontEnd->audioDevices();
        // IDs {1} give true and {1, 5} false; an empty list also gives true, as all_of() does for
        // no elements.
        serverEnded = std::all_of(devices.begin(), devices.end(), [](std::uint32_t id) { return id == 1; });
    }
    std::optional<std::pair<std::string, double>> kept;
    // The file is named only when this incident ended a recording and the front end holds its
    // source; otherwise the text would claim a take that does not exist.
    if (incident.stoppedRecording && m_frontEnd && m_frontEnd->recordedSource())
        kept.emplace(std::filesystem::path(m_frontEnd->recordingPath().value_or(std::string())).filename().string(),
            m_frontEnd->recordedSource()->lengthInSeconds());
    m_view.showAlert(incidentText(incident, serverEnded, kept, m_destinationFolder));
}

namespace {

// A plain, case-sensitive search: one phrase found anywhere in the detail is enough.
bool recordingDetailSays(const std::string& detail, std::initializer_list<const char*> phrases)
{
    return std::any_of(
        phrases.begin(), phrases.end(), [&](const char* phrase) { return detail.find(phrase) != std::string::npos; });
}

// Under a minute 12.34 becomes "12.3 seconds". From a minute on 65.0 splits into 1 and 5.0, and
// the padding to four characters makes it "1:05.0 minutes".
std::string recordingLength(double seconds)
{
    char text[64];
    if (seconds < 60.0)
        std::snprintf(text, sizeof text, "%.1f", seconds);
    else
        std::snprintf(text, sizeof text, "%d:%04.1f", int(seconds / 60.0), seconds - 60.0 * int(seconds / 60.0));
    return recordingtexts::filled(seconds < 60.0 ? "%@ seconds" : "%@ minutes", text);
}

} // namespace

std::string RecordingWindowPresenter::recoveredText(
    const std::vector<std::pair<std::string, double>>& recovered, const std::string& folder)
{
    MAIN_THREAD;
    // The empty text is the sign setup() reads as nothing to tell.
    if (recovered.empty())
        return {};
    std::string alert = recordingtexts::text(recovered.size() == 1
            ? "A recording ended without warning when its program stopped. What reached the disk is kept:"
            : "Recordings ended without warning when their program stopped. What reached the disk is kept:");
    // Names are appended directly and not filled in, so a name that contains "%@" cannot take the
    // place of another value.
    for (const auto& [name, seconds] : recovered)
        alert += "\n\u201c" + name + "\u201d (" + recordingLength(seconds) + ")";
    return alert + "\n"
        + recordingtexts::filled(
            recovered.size() == 1 ? "It is in the folder \u201c%@\u201d." : "They are in the folder \u201c%@\u201d.",
            folder);
}

// Puts an alert together from up to three parts: what happened, what was kept of the recording,
// and what to do next. It depends on its arguments alone, apart from the lookup of texts.
std::string RecordingWindowPresenter::incidentText(const RecordingIncident& incident, bool serverEnded,
    const std::optional<std::pair<std::string, double>>& kept, const std::string& folder)
{
    MAIN_THREAD;
    using Cause = RecordingIncident::Cause;
    using recordingtexts::filled;
    using recordingtexts::text;
    std::string what;
    std::string todo;
    // The negation makes a length that is zero, negative or NaN count as nothing kept.
    const bool nothingKept = !kept || !(kept->second > 0.0);
    switch (incident.cause) {
    case Cause::kNothingRecorded:
        what = text("Nothing was recorded: the recording ended before its first sound arrived, so no file was made.");
        todo = text("You can record again.");
        break;
    case Cause::kInputRemoved:
    case Cause::kMonitorRemoved:
        // Tested before the single device: when the server has ended, advice to reconnect one
        // device would lead the user astray.
        if (serverEnded) {
            what = text("The audio server stopped, and every audio device with it.");
            todo = text("Start the audio server again, then record again.");
        } else if (incident.cause == Cause::kInputRemoved) {
            what = filled("The input device \u201c%@\u201d was disconnected.", incident.detail);
            todo = text("Connect it again or choose another input, then record again.");
        } else {
            what = filled(
                "The monitor device \u201c%@\u201d was disconnected: the input is no longer heard.", incident.detail);
            todo = text("Connect it again or choose another monitor.");
        }
        break;
    case Cause::kWriteFailed:
        // The branches look for phrases in the failure's detail, and the first match wins. A
        // failure whose wording changes falls through to the general text at the end, which quotes
        // the detail.
        if (recordingDetailSays(incident.detail, { "was removed" })) {
            what = filled("The folder \u201c%@\u201d was removed while recording.", folder);
            todo = nothingKept ? text("Make the folder again, then record again.")
                               : text("It was made again to keep the recording. You can record again.");
        } else if (recordingDetailSays(incident.detail, { "No space left", "File too large", "quota" })) {
            what = text("The disk is full: the recording could not be written any further.");
            todo = text("Free some space on the disk or choose another folder, then record again.");
        } else if (recordingDetailSays(incident.detail, { "did not answer" })) {
            what = text("The disk stopped answering while the take was being written to it.");
            todo = text("What reached the disk is kept: the take is finished when the disk answers again, or at "
                        "the program's next start. Check the disk, then record again.");
        } else if (recordingDetailSays(incident.detail, { "too slow" })) {
            what = text("The disk could not keep up with the recording.");
            todo = text("Close other programs that use the disk, or choose a faster disk, then record again.");
        } else {
            // The brackets appear only when there is a detail to put in them.
            what = incident.detail.empty() ? text("The recording could not be written.")
                                           : filled("The recording could not be written (%@).", incident.detail);
            todo = text("Check the folder and the disk, then record again.");
        }
        break;
    case Cause::kHardwareChanged:
        what = incident.detail.empty()
            ? text("The input device's settings changed (its rate, buffer or channels).")
            : filled("The settings of the input device \u201c%@\u201d changed (its rate, buffer or channels).",
                incident.detail);
        todo = text("Record again once the device is set up as you want it.");
        break;
    case Cause::kDeviceFailed:
        what = text("The audio devices could not be started or stopped.");
        todo = text("Check that the devices are connected and the audio server runs, then record again.");
        break;
    case Cause::kDeviceSetupFailed:
        what = filled("The device \u201c%@\u201d could not be prepared for recording.", incident.detail);
        todo = text("Check its connection or choose another device.");
        break;
    }
    std::string keptText;
    if (incident.stoppedRecording) {
        // Filled in two passes, one for each placeholder. With 75.5 seconds in "Take 3.aiff" the
        // inner call gives "The 1:15.5 minutes recorded before are kept in" and leaves the second
        // "%@"; the outer call looks that whole text up as a key, normally gets it back unchanged,
        // and puts the file's name in.
        if (kept && kept->second > 0.0)
            keptText = recordingtexts::filled(
                filled("The recording was stopped. The %@ recorded before are kept in \u201c%@\u201d.",
                    recordingLength(kept->second)),
                kept->first);
        else
            keptText = text("The recording was stopped; nothing had been recorded yet.");
    }
    std::string alert = what;
    // The kept part goes before the advice, and a part left empty adds no blank line.
    for (const std::string* part : { &keptText, &todo })
        if (!part->empty())
            alert += "\n" + *part;
    return alert;
}
