#pragma once
// The recording front end through which a recording window drives a recording: it owns the
// device manager, chooses its devices, sets the input gain, mutes the song, reads the meters,
// records into a continuous file and loads it, previews a take of it through the engine, writes
// takes into loop files of their own (one section writer each, checked every 0.1 s) and passes
// the errors of the audio and writer threads to the main thread as events. Main thread, except
// the error callback.
//
// Its device catalogue lists the platform's audio devices as device descriptions (dictionaries
// under the exported keys below, complete or empty), the devices that can run at a rate, the
// stored text of a device and stereo pair and the menu titles, and fills the device menus. Every
// catalogue operation asks the audio hardware layer afresh; none raises an error: a failed
// question gives the empty answer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Audio/AudioHardware.h"
#include "Foundation/MainThreadTimer.h"
#include "Foundation/Object.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Ref.h"
#include "Verdanel/Recording/CRecordManager.h"
#include "Verdanel/Recording/CSectionWriter.h"
#include "Verdanel/Recording/RecordingDeviceMenu.h"

class AudioSection;
class AudioSource;
class LoopModel;
class TakeInstance;

// Posted when a take file is complete; object: the file's URL (a LoopFileURL).
extern const char* const LoopWritingDidFinish; // "Writing Did FInish"

// The keys of a device description.
extern const char* const RecordingDeviceIDKey; // "ID": unsigned 32-bit number
extern const char* const RecordingDeviceNameKey; // "Name"
extern const char* const RecordingDeviceSampleRateKey; // "Sample Rate": the physical format's rate
extern const char* const RecordingDeviceFormatIDKey; // "Format ID": four characters as a number
extern const char* const RecordingDeviceFormatIDDescriptionKey; // "Format ID Desc"
extern const char* const RecordingDeviceFormatFlagsKey; // "Format Flags"
extern const char* const RecordingDeviceFormatFlagsDescriptionKey; // "Format Flags Desc"
extern const char* const RecordingDeviceBitsPerChannelKey; // "Bits Per Channel"
extern const char* const RecordingDeviceChannelsPerFrameKey; // "Channels Per Frame"
extern const char* const RecordingDeviceStereoPairsKey; // "Stereo Pairs": the first channel of each pair
// Between a device's name and its stereo pair in a stored device text.
extern const char* const StereoPairDelimiter; // " -- "

// Devices by ID with their complete descriptions, in the platform's order.
using RecordingDeviceCatalogue = std::vector<std::pair<std::uint32_t, foundation::PropertyList>>;

class RecordingManager : public foundation::Object {
public:
    static constexpr std::uint32_t kNoDevice = 0xFFFFFFFF;
    static constexpr double kWritingCheckSeconds = 0.1;

    // The catalogue alone: no device manager.
    RecordingManager();
    // The front end of a recording of the song: a device manager for the engine of the host's
    // Configuration, no device chosen yet. Throws foundation::Exception when the device list cannot be followed.
    static foundation::Ref<RecordingManager> initWithModel(LoopModel* model);
    ~RecordingManager() override;

    // Devices: each disarms, prepares and arms again. Pair 0 is pair 1; a monitor of kNoDevice is none.
    void setDeviceIDForInput(std::uint32_t input, std::uint32_t stereoPair, std::uint32_t monitor);
    void setDeviceIDForMonitor(std::uint32_t monitor, std::uint32_t stereoPair);
    std::uint32_t deviceIDForInput() const;
    std::uint32_t deviceIDForMonitor() const;

    // Gain in decibels; muting solos the engine's preview track and silences the meters.
    float gain() const;
    void setGain(float decibels);
    bool isEngineMute() const;
    void setEngineMute(bool mute);
    // The meters' positions (untapered decibels): -100 for both without values.
    void meterValueForLeft(float& left, float& right);

    // Starts the continuous recording into the file. A file that cannot be prepared is reported
    // through the error route (code 1) and nothing starts; throws foundation::Exception for a path
    // that is no file path.
    void recordToPath(const std::string& path);
    // Ends a running recording and loads its file as the recorded source once the writer has
    // finished it (wait is called between slices of that wait); without one, nothing.
    void stop(const loop::CRecordManager::FinishWait& wait = {});
    // The last stop left its take to a disk that did not answer (no source was loaded).
    bool takeLeftUnfinished() const { return m_recordManager && m_recordManager->takeLeftUnfinished(); }
    // A start that failed: the recording ends and the file it made goes with it.
    void abandonRecording();
    void play() { }
    bool isRecording() const;
    // Takes are being written.
    bool isWriting() const { return !m_writers.empty(); }
    AudioSource* recordedSource() const { return m_recordedSource.get(); }
    std::optional<std::string> recordingPath() const;

    // Previews the take of the recorded file from the loop start (seconds); none switches it off.
    void setPreviewTake(TakeInstance* take, bool isPreviewing, double loopStart);
    void forgetAudioSectionForPreview(AudioSection* section);

    // Writes the take of the section into a loop file at the path, tagged for the song; the
    // section's offset and duration are set from the take through the recording's own song.
    // Throws foundation::Exception when the writer cannot be made.
    void write(const std::string& path, AudioSection* section, TakeInstance* take, LoopModel* documentModel,
        LoopModel* recordingModel);
    // The writing timer's action: completed takes are announced and dropped, failed ones dropped.
    void checkWriting();
    bool hasWritingTimer() const { return m_writingUpdateTimer != nullptr; }

    // The error callback of the device manager and of the section writers (any thread).
    static void notifyFromAuxillaryThreadHelper(zeltrix::CException* exception, void* context);
    void notifyFromAuxillaryThread(const zeltrix::CException& exception);

    LoopModel* documentModel() const { return m_documentModel; }
    loop::CRecordManager* recordManager() const { return m_recordManager.getPtr(); }

    // The stored monitor text of "no monitor".
    static std::string disabledDeviceName();
    // Pair 0: ""; pair p: "Ch p & p+1" (the abbreviation localized).
    static std::string stringForStereoPair(std::uint32_t pair);
    // The stored text: the name alone (pair 0), or name, delimiter and pair text.
    static std::string stringForDeviceName(const std::optional<std::string>& name, std::uint32_t pair);
    // A pair's menu title is its stored text behind two blanks.
    static std::string menuTitleForDeviceName(const std::optional<std::string>& name, std::uint32_t pair);
    static std::optional<std::string> deviceNameFromString(const std::optional<std::string>& text);
    static std::uint32_t stereoPairFromName(const std::optional<std::string>& text);
    // The description an item stands for: its own, or for a pair item its device header's.
    static std::optional<foundation::PropertyList> deviceDictionaryForMenuItem(
        const RecordingDeviceMenu& menu, std::size_t item);

    // At the rate of the host's engine (the audio layer's default rate without one).
    RecordingDeviceCatalogue inputDevices();
    RecordingDeviceCatalogue monitorDevices();
    // A rate of 0 lists every device that can be described on the side.
    RecordingDeviceCatalogue inputDevicesForSampleRate(float rate);
    RecordingDeviceCatalogue monitorDevicesForSampleRate(float rate);
    std::string defaultInputDeviceName();
    std::string defaultMonitorDeviceName();
    // kNoDevice when no device of the side bears the name.
    std::uint32_t deviceIDForName(const std::string& name, bool input);
    bool deviceIDSupportsSampleRate(std::uint32_t device, float rate);
    // Appends the catalogue's devices (and their pairs) to the menu.
    void updateMenu(RecordingDeviceMenu& menu, const RecordingDeviceCatalogue& devices);

    // Every device ID, in the platform's order; empty when the list cannot be read.
    std::vector<std::uint32_t> audioDevices();
    // Complete, or empty for a device that cannot be described on that side.
    foundation::PropertyList propertiesForDeviceID(std::uint32_t device, bool isInput);

private:
    loop::IEngineRef engine() const;
    RecordingDeviceCatalogue devicesForSampleRate(float rate, bool input);
    std::string defaultDeviceName(bool input);
    // The rate of the host's engine.
    static float engineSampleRate();

    loop::CRecordManagerRef m_recordManager;
    std::vector<loop::CSectionWriterRef> m_writers;
    foundation::Ref<AudioSource> m_recordedSource;
    std::unique_ptr<foundation::MainThreadTimer> m_writingUpdateTimer;
    LoopModel* m_documentModel = nullptr;
};
