#include "Verdanel/Recording/RecordingWindowPresenter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Document/LoopModel.h"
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

constexpr double kMeterInterval = 1.0 / 30.0;
constexpr double kSpaceIntervalRecording = 3.0;
constexpr double kSpaceIntervalIdle = 10.0;
constexpr double kMeterSilence = 0.0;
constexpr double kMeterTop = 1.0;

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
    if (*begin == '\0')
        return false;
    char* end = nullptr;
    value = std::strtod(begin, &end);
    while (end && *end == ' ')
        ++end;
    // strtod also reads hexadecimal, "inf" and "nan", which no one types as a gain.
    return end && *end == '\0' && std::isfinite(value) && text.find_first_of("xXnN") == std::string::npos;
}

} // namespace

RecordingWindowPresenter::RecordingWindowPresenter(LoopModel* song, std::string destinationFolder,
    RecordingWindowView& view, VUMeterModel* leftMeter, VUMeterModel* rightMeter, AvailableSpaceModel* spaceBar)
    : m_song(song)
    , m_view(view)
    , m_destinationFolder(LoopFileUtilities::standardizedPath(destinationFolder))
    , m_leftMeter(leftMeter)
    , m_rightMeter(rightMeter)
    , m_spaceBar(spaceBar)
{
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

RecordingWindowPresenter::~RecordingWindowPresenter() { setMetersEnabled(false); }

std::string RecordingWindowPresenter::defaultDestinationFolder()
{
    return LoopFileUtilities::standardizedPath(LoopPreferences::stringForKey(LoopDefaultRecordingPathKey));
}

LoopSongDocument* RecordingWindowPresenter::document() const { return LoopSongDocument::of(m_song); }

void RecordingWindowPresenter::setup()
{
    m_oldLoopTransport = m_song->loopTransport();
    LoopFileUtilities::ensureDirectoryExists(m_destinationFolder);
    m_frontEnd = RecordingManager::initWithModel(m_song);
    m_route = std::make_unique<RecordingErrorRoute>(*m_frontEnd, *this, followsSectionFailures());
    if (m_spaceBar)
        m_spaceBar->setVolumePath(m_destinationFolder);

    updateAudioMenus();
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
    m_monitorSelection = monitorName == RecordingManager::disabledDeviceName() ? m_monitorMenu.count() - 1
                                                                               : itemForTitle(m_monitorMenu, title, {});
    applyInputChoice();
    applyMonitorChoice();

    // The preferences hold decibels; the slider holds their fader positions.
    m_gainMinimum = untaperGain(LoopPreferences::floatForKey(LoopMinimumGainKey));
    m_gainMaximum = untaperGain(LoopPreferences::floatForKey(LoopMaximumGainKey));
    if (!(m_gainMaximum > m_gainMinimum))
        m_gainMaximum = m_gainMinimum;
    m_gainDefault = std::clamp(
        double(untaperGain(LoopPreferences::floatForKey(LoopDefaultMasterGainKey))), m_gainMinimum, m_gainMaximum);
    gainSliderChanged(m_gainDefault);

    m_loopBeats = m_song->loopRange();
    m_nameEditable = true;
    if (!recordingwindow::isWritableFolder(m_destinationFolder))
        m_route->postDestinationDoesNotExist();
    m_view.deviceMenusChanged();
    m_view.refresh();
}

void RecordingWindowPresenter::tearDown()
{
    setMetersEnabled(false);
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
    if (m_inputMenu.count() == 0)
        m_inputMenu.addItem(recordingtexts::text("None"));
    m_monitorMenu.removeAllItems();
    m_monitorDevices = m_frontEnd->monitorDevices();
    m_frontEnd->updateMenu(m_monitorMenu, m_monitorDevices);
    if (m_monitorMenu.count() > 0)
        m_monitorMenu.addSeparator();
    m_monitorMenu.addItem(recordingtexts::text("None"));
}

std::size_t RecordingWindowPresenter::itemForTitle(
    const RecordingDeviceMenu& menu, const std::string& title, const std::string& fallback)
{
    if (auto item = menu.indexOfItemWithTitle(title))
        return *item;
    if (auto item = menu.indexOfItemWithTitle(fallback); item && !fallback.empty())
        return *item;
    return menu.count() - 1;
}

std::uint32_t RecordingWindowPresenter::deviceIDForMenuItem(const RecordingDeviceMenu& menu, std::size_t item)
{
    const std::optional<foundation::PropertyList> description
        = RecordingManager::deviceDictionaryForMenuItem(menu, item);
    if (!description)
        return RecordingManager::kNoDevice;
    const foundation::PropertyList* id = description->find(RecordingDeviceIDKey);
    return id ? id->uint32Value() : RecordingManager::kNoDevice;
}

std::uint32_t RecordingWindowPresenter::stereoPairForMenuItem(const RecordingDeviceMenu& menu, std::size_t item)
{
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
    if (item >= m_inputMenu.count() || m_inputMenu.item(item).separator)
        return;
    m_inputSelection = item;
    if (!m_audioMenuActionDisabled && m_frontEnd) {
        applyInputChoice();
        followInputWithMeters();
    }
    m_view.refresh();
}

void RecordingWindowPresenter::monitorDeviceChanged(std::size_t item)
{
    if (item >= m_monitorMenu.count() || m_monitorMenu.item(item).separator)
        return;
    m_monitorSelection = item;
    if (!m_audioMenuActionDisabled && m_frontEnd)
        applyMonitorChoice();
    m_view.refresh();
}

void RecordingWindowPresenter::rebuildDeviceMenus()
{
    if (!m_frontEnd)
        return;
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
    applyInputChoice();
    applyMonitorChoice();
    followInputWithMeters();
    m_view.deviceMenusChanged();
    m_view.refresh();
}

void RecordingWindowPresenter::setInput(std::uint32_t device, std::uint32_t stereoPair)
{
    m_frontEnd->setDeviceIDForInput(device, stereoPair, m_frontEnd->deviceIDForMonitor());
    m_view.refresh();
}

void RecordingWindowPresenter::setMonitor(std::uint32_t device, std::uint32_t stereoPair)
{
    m_frontEnd->setDeviceIDForMonitor(device, stereoPair);
}

bool RecordingWindowPresenter::hasInput() const
{
    return m_frontEnd && m_frontEnd->deviceIDForInput() != RecordingManager::kNoDevice;
}

bool RecordingWindowPresenter::hasMonitor() const
{
    return m_frontEnd && m_frontEnd->deviceIDForMonitor() != RecordingManager::kNoDevice;
}

// Gain and mute

double RecordingWindowPresenter::gainMinimumDecibels() const { return taperGain(float(m_gainMinimum)); }

double RecordingWindowPresenter::gainMaximumDecibels() const { return taperGain(float(m_gainMaximum)); }

void RecordingWindowPresenter::gainSliderChanged(double position)
{
    m_gainPosition = std::isfinite(position) ? std::clamp(position, m_gainMinimum, m_gainMaximum) : m_gainMinimum;
    m_gainText = gainTextFor(m_gainPosition);
    if (m_frontEnd)
        m_frontEnd->setGain(taperGain(float(m_gainPosition)));
    m_view.refresh();
}

void RecordingWindowPresenter::gainTextChanged(const std::string& text)
{
    double decibels = 0.0;
    if (parsedNumber(text, decibels)) {
        const double position = untaperGain(float(decibels));
        if (position != m_gainPosition)
            m_gainPosition = position;
    }
    // Writes the slider's gain back into the field, a refused text included.
    gainSliderChanged(m_gainPosition);
}

void RecordingWindowPresenter::muteTimelineChanged(bool mute)
{
    m_muted = mute;
    if (m_frontEnd)
        m_frontEnd->setEngineMute(mute);
    m_view.refresh();
}

// Name and destination

void RecordingWindowPresenter::setName(const std::string& text)
{
    const recordingwindow::EditedName edited = recordingwindow::editedName(text);
    if (edited.cut)
        m_view.beep();
    m_name = edited.text;
    m_view.refresh();
}

std::string RecordingWindowPresenter::currentDestinationPath() const
{
    return recordingwindow::destinationPath(m_destinationFolder, m_name);
}

bool RecordingWindowPresenter::fileExistsAtCurrentDestinationPath() const
{
    const std::string path = currentDestinationPath();
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

std::string RecordingWindowPresenter::overwriteWarningText() const
{
    return showsOverwriteWarning() ? recordingtexts::filled("FileExistsFmt", currentDestinationPath()) : std::string();
}

bool RecordingWindowPresenter::canRecord() const
{
    return recordingwindow::canRecord(m_destinationFolder, m_name, hasInput());
}

std::string RecordingWindowPresenter::settingsDeviceText() const
{
    const std::optional<foundation::PropertyList> description
        = RecordingManager::deviceDictionaryForMenuItem(m_inputMenu, m_inputSelection);
    if (!description || description->count() == 0)
        return recordingtexts::text("None");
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
        return value && value->is(foundation::PropertyList::Type::String) ? value->stringValue() : std::string();
    };
    return recordingtexts::text("Sample Rate") + ": " + number(RecordingDeviceSampleRateKey) + ", "
        + recordingtexts::text("Bit Depth") + ": " + number(RecordingDeviceBitsPerChannelKey) + ", "
        + string(RecordingDeviceFormatIDDescriptionKey) + ", " + string(RecordingDeviceFormatFlagsDescriptionKey);
}

std::string RecordingWindowPresenter::settingsFileText() const
{
    const std::string path = currentDestinationPath();
    return path.empty() ? m_destinationFolder : path;
}

// Recording

void RecordingWindowPresenter::record()
{
    const std::string path = currentDestinationPath();
    m_nameEditable = false;
    if (m_spaceBar)
        m_spaceBar->setUpdateInterval(kSpaceIntervalRecording);
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    m_frontEnd->recordToPath(error ? path : resolved.string());
    m_view.refresh();
}

void RecordingWindowPresenter::stop()
{
    const bool wasRecording = isRecording();
    m_frontEnd->stop();
    if (wasRecording) {
        if (LoopSongDocument* song = document())
            song->stopTransport(nullptr);
    }
    if (m_spaceBar)
        m_spaceBar->setUpdateInterval(kSpaceIntervalIdle);
    m_view.refresh();
}

bool RecordingWindowPresenter::isRecording() const { return m_frontEnd && m_frontEnd->isRecording(); }

bool RecordingWindowPresenter::windowShouldClose() const
{
    return !m_frontEnd || (!m_frontEnd->isRecording() && !m_frontEnd->isWriting());
}

void RecordingWindowPresenter::play() { m_song->setLoopTransport(true); }

void RecordingWindowPresenter::setMetersEnabled(bool enabled)
{
    m_metersWanted = enabled;
    followInputWithMeters();
}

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
    if (!m_frontEnd)
        return;
    float left = 0.0f;
    float right = 0.0f;
    m_frontEnd->meterValueForLeft(left, right);
    if (m_leftMeter)
        m_leftMeter->update(left);
    if (m_rightMeter)
        m_rightMeter->update(right);
}

void RecordingWindowPresenter::displayErrorDialog(const std::string& text) { m_view.showAlert(text); }
