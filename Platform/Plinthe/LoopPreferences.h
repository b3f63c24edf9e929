#pragma once
// Typed user preferences with registered defaults. A key the user never set
// answers its registered default; a key without either answers 0, false or
// an empty text. Safe to use from any thread.
#include <cstdint>
#include <map>
#include <string>
#include <variant>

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

class LoopPreferences {
public:
    using Value = std::variant<bool, std::int64_t, double, std::string>;

    // Registers the defaults of every key above; done on first use as well.
    static void initializeDefaults();
    // Adds or replaces registered defaults; user values stay in front of them.
    static void registerDefaults(const std::map<std::string, Value>& defaults);

    static float floatForKey(const std::string& key);
    static double doubleForKey(const std::string& key);
    static bool boolForKey(const std::string& key);
    static std::int32_t intForKey(const std::string& key);
    static std::string stringForKey(const std::string& key);
    // Whether the key has a user value or a registered default.
    static bool hasValueForKey(const std::string& key);

    static void setFloat(float value, const std::string& key);
    static void setBool(bool value, const std::string& key);
    static void setInt(std::int32_t value, const std::string& key);
    static void setString(const std::string& value, const std::string& key);
    // Drops the user's value so the default shows again.
    static void removeObjectForKey(const std::string& key);
    // Drops every user value (tests start from the defaults with it).
    static void resetUserValues();
};
