#pragma once
// Typed user preferences over the application's user defaults, with the
// defaults of every key below registered on first use (or by
// initializeDefaults). Safe to use from any thread but the render thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/PropertyList.h"
#include "Foundation/UserDefaults.h"

// Keys of the song and row defaults and limits.
inline constexpr const char* LoopDefaultTempoKey = "LoopDefaultTempoKey";
inline constexpr const char* LoopMinimumTempoKey = "LoopMinimumTempoKey";
inline constexpr const char* LoopMaximumTempoKey = "LoopMaximumTempoKey";
inline constexpr const char* LoopDefaultMasterGainKey = "LoopDefaultMasterGainKey";
inline constexpr const char* LoopDefaultRowGainKey = "LoopDefaultRowGainKey";
inline constexpr const char* LoopMinimumGainKey = "LoopMinimumGainKey";
inline constexpr const char* LoopMaximumGainKey = "LoopMaximumGainKey";
inline constexpr const char* LoopDefaultRowPanKey = "LoopDefaultRowPanKey";
inline constexpr const char* LoopMinimumPanKey = "LoopMinimumPanKey";
inline constexpr const char* LoopMaximumPanKey = "LoopMaximumPanKey";
inline constexpr const char* LoopDefaultTransposeKey = "LoopDefaultTransposeKey";
inline constexpr const char* LoopMinimumTransposeKey = "LoopMinimumTransposeKey";
inline constexpr const char* LoopMaximumTransposeKey = "LoopMaximumTransposeKey";
inline constexpr const char* LoopDefaultPatternDurationKey = "LoopDefaultPatternDurationKey";
inline constexpr const char* LoopDefaultQuantizationKey = "LoopDefaultQuantizationKey";
inline constexpr const char* LoopDefaultSnappingKey = "LoopDefaultSnappingKey";
inline constexpr const char* LoopDefaultSnapToMarkersKey = "LoopDefaultSnapToMarkersKey";
inline constexpr const char* LoopDefaultBaseKeyKey = "LoopDefaultBaseKeyKey";
inline constexpr const char* LoopDefaultSampleRateKey = "LoopDefaultSampleRateKey";
inline constexpr const char* LoopDefaultTimeSignatureTopKey = "LoopDefaultTimeSignatureTopKey";
inline constexpr const char* LoopDefaultTimeSignatureBottomKey = "LoopDefaultTimeSignatureBottomKey";
inline constexpr const char* LoopDefaultPixelsPerBeatKey = "LoopDefaultPixelsPerBeatKey";
inline constexpr const char* LoopDefaultVerticalZoomKey = "LoopDefaultVerticalZoomKey";
inline constexpr const char* LoopDefaultLoopRangeStartKey = "LoopDefaultLoopRangeStartKey";
inline constexpr const char* LoopDefaultLoopRangeEndKey = "LoopDefaultLoopRangeEndKey";

// Keys of the timeline's zoom, scrolling and section handles.
inline constexpr const char* LoopAudioSectionGrowMarginKey = "LoopAudioSectionGrowMarginKey";
inline constexpr const char* LoopMinimumPixelsPerBeatKey = "LoopMinimumPixelsPerBeatKey";
inline constexpr const char* LoopHorizontalZoomFactorKey = "LoopHorizontalZoomFactorKey";
inline constexpr const char* LoopVerticalZoomFactorKey = "LoopVerticalZoomFactorKey";
inline constexpr const char* LoopHorizontalArrowScrollAmountKey = "LoopHorizontalArrowScrollAmountKey";
inline constexpr const char* LoopVerticalArrowScrollAmountKey = "LoopVerticalArrowScrollAmountKey";
inline constexpr const char* LoopTimelineAutoScrollRateKey = "LoopTimelineAutoScrollRateKey";

// Keys of recording: destination, fades and the chosen devices.
inline constexpr const char* LoopDefaultRecordingPathKey = "LoopDefaultRecordingPathKey";
inline constexpr const char* LoopFadeTimeKey = "LoopFadeTimeKey";
// The recording's latency in milliseconds, added to the frames an engine cycle takes.
inline constexpr const char* LoopRecordingLatencyKey = "LoopRecordingLatency";
inline constexpr const char* LoopInputDeviceNameKey = "LoopInputDeviceNameKey";
inline constexpr const char* LoopMonitorDeviceNameKey = "LoopMonitorDeviceNameKey";

// Keys of the file browser and the search.
inline constexpr const char* LoopFileBrowserCustomButtonsKey = "LoopFileBrowserCustomButtonsKey";
inline constexpr const char* LoopFileBrowserFavoritesKey = "LoopFileBrowserFavoritesKey";
inline constexpr const char* LoopFileBrowserFileInfoVisibleKey = "LoopFileBrowserFileInfoVisibleKey";
inline constexpr const char* LoopFileBrowserSelectedSearchTypeKey = "LoopFileBrowserSelectedSearchTypeKey";
inline constexpr const char* LoopFileBrowserSelectedTabKey = "LoopFileBrowserSelectedTabKey";
inline constexpr const char* LoopSearchKeepCloseToProjectKeyKey = "LoopSearchKeepCloseToProjectKeyKey";
inline constexpr const char* LoopSearchResultCountKey = "LoopSearchResultCountKey";

// Chooses the device without sound: for machines without sound, whose users would rather run
// the programs silently than be refused.
inline constexpr const char* LoopUseNullAudioDeviceKey = "LoopUseNullAudioDeviceKey";

// The width in points of the number field beside each parameter's slider in the effect editor.
inline constexpr const char* EffectParameterTextFieldWidth = "EffectParameterTextFieldWidth";

// Keys of the tagging application.
inline constexpr const char* ZTOpenPanelOnLaunchKey = "ZTOpenPanelOnLaunchKey";
inline constexpr const char* ZTSwitchAfterConvertKey = "ZTSwitchAfterConvertKey";

// Keys of MIDI clock and time-code sync.
inline constexpr const char* LoopClockExtPort = "LoopClockExtPort";
inline constexpr const char* LoopClockIntTransmit = "LoopClockIntTransmit";
inline constexpr const char* LoopClockReceiveEnable = "LoopClockReceiveEnable";
inline constexpr const char* LoopMTCExtPort = "LoopMTCExtPort";
inline constexpr const char* LoopMTCFrameRate = "LoopMTCFrameRate";
inline constexpr const char* LoopMTCIntTransmit = "LoopMTCIntTransmit";
inline constexpr const char* LoopMTCOffset = "LoopMTCOffset";
inline constexpr const char* LoopMTCReceiveEnable = "LoopMTCReceiveEnable";

class LoopPreferences {
public:
    // Registers the defaults of every key above.
    static void initializeDefaults();
    // Adds or replaces registered defaults (a dictionary); user values stay in front of them.
    static void registerDefaults(const foundation::PropertyList& dictionary);

    static float floatForKey(std::string_view key);
    static double doubleForKey(std::string_view key);
    static bool boolForKey(std::string_view key);
    static std::int32_t intForKey(std::string_view key);
    static std::string stringForKey(std::string_view key);
    static std::optional<foundation::PropertyList> objectForKey(std::string_view key);

    static void setFloat(float value, std::string_view key);
    static void setBool(bool value, std::string_view key);
    static void setInt(std::int32_t value, std::string_view key);
    static void setString(const std::string& value, std::string_view key);
    static void setObject(const foundation::PropertyList& value, std::string_view key);
    // Drops the user's value so the registered default shows again.
    static void removeObjectForKey(std::string_view key);

    // The store behind the preferences: the standard user defaults, with the
    // defaults above registered.
    static foundation::UserDefaults& defaults();
};
