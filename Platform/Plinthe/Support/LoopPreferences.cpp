/*
 * Puts typed getters and setters in front of the standard user defaults. Each access goes through
 * defaults(), which registers the table built by standardDefaults before it first hands out the
 * store, so a key with an entry there has a value even when the user has set nothing. The wrappers
 * check no ranges: limits such as the lowest and highest tempo are ordinary values that callers
 * must read and apply themselves.
 */
#include "Plinthe/Support/LoopPreferences.h"

#include "Plinthe/Support/LoopConstants.h"

#include <mutex>

namespace {

// Builds a fresh dictionary on each call. A new key needs an entry here unless being unset is to
// have a meaning of its own, as it has for the device names.
foundation::PropertyList standardDefaults()
{
    foundation::PropertyList standard = foundation::PropertyList::dictionary();
    standard.set(LoopDefaultTempoKey, foundation::PropertyList(120.0));
    // The range of 40 to 240 lies inside the hard limits of 20 to 999 in LoopConstants.h and has
    // to stay there.
    standard.set(LoopMinimumTempoKey, foundation::PropertyList(40.0));
    standard.set(LoopMaximumTempoKey, foundation::PropertyList(240.0));
    standard.set(LoopDefaultMasterGainKey, foundation::PropertyList(0.0));
    standard.set(LoopDefaultRowGainKey, foundation::PropertyList(0.0));
    // This pair equals kTaperSilenceDb and kTaperTopGainDb in GainUtilities.h but is written out
    // separately, so a change to one needs the other changed too.
    standard.set(LoopMinimumGainKey, foundation::PropertyList(-96.0));
    standard.set(LoopMaximumGainKey, foundation::PropertyList(6.0));
    standard.set(LoopDefaultRowPanKey, foundation::PropertyList(0.0));
    standard.set(LoopMinimumPanKey, foundation::PropertyList(-1.0));
    standard.set(LoopMaximumPanKey, foundation::PropertyList(1.0));
    standard.set(LoopDefaultTransposeKey, foundation::PropertyList(0.0));
    standard.set(LoopMinimumTransposeKey, foundation::PropertyList(-12.0));
    standard.set(LoopMaximumTransposeKey, foundation::PropertyList(12.0));
    standard.set(LoopDefaultPatternDurationKey, foundation::PropertyList(32.0));
    standard.set(LoopDefaultQuantizationKey, foundation::PropertyList(1.0));
    standard.set(LoopDefaultSnappingKey, foundation::PropertyList(true));
    standard.set(LoopDefaultSnapToMarkersKey, foundation::PropertyList(false));
    // The explicit 64-bit cast stores an integer and does not leave the choice between number
    // types and bool to the conversion rules.
    standard.set(LoopDefaultBaseKeyKey, foundation::PropertyList(std::int64_t(0)));
    // Follows the shared constant, while the tempo and the pattern duration above repeat theirs as
    // literals.
    standard.set(LoopDefaultSampleRateKey, foundation::PropertyList(double(loop::kDefaultSampleRate)));
    standard.set(LoopDefaultTimeSignatureTopKey, foundation::PropertyList(std::int64_t(4)));
    standard.set(LoopDefaultTimeSignatureBottomKey, foundation::PropertyList(std::int64_t(4)));
    standard.set(LoopDefaultPixelsPerBeatKey, foundation::PropertyList(16.0));
    standard.set(LoopDefaultVerticalZoomKey, foundation::PropertyList(1.0));
    standard.set(LoopDefaultLoopRangeStartKey, foundation::PropertyList(0.0));
    standard.set(LoopDefaultLoopRangeEndKey, foundation::PropertyList(16.0));
    // Device names, favourites, tabs and custom buttons have no default: unset means none chosen.
    standard.set(LoopAudioSectionGrowMarginKey, foundation::PropertyList(12.0));
    standard.set(LoopMinimumPixelsPerBeatKey, foundation::PropertyList(2.0));
    standard.set(LoopHorizontalZoomFactorKey, foundation::PropertyList(2.0));
    standard.set(LoopVerticalZoomFactorKey, foundation::PropertyList(1.5));
    standard.set(LoopHorizontalArrowScrollAmountKey, foundation::PropertyList(16.0));
    standard.set(LoopVerticalArrowScrollAmountKey, foundation::PropertyList(16.0));
    standard.set(LoopTimelineAutoScrollRateKey, foundation::PropertyList(0.05));
    // The tilde is stored as it stands; this class does not expand it.
    standard.set(LoopDefaultRecordingPathKey, foundation::PropertyList("~/Music/Tessaryn Recordings"));
    standard.set(LoopFadeTimeKey, foundation::PropertyList(10.0));
    standard.set(LoopRecordingLatencyKey, foundation::PropertyList(0.0));
    standard.set(LoopFileBrowserFileInfoVisibleKey, foundation::PropertyList(true));
    standard.set(LoopFileBrowserSelectedSearchTypeKey, foundation::PropertyList(true));
    standard.set(LoopSearchKeepCloseToProjectKeyKey, foundation::PropertyList(false));
    standard.set(LoopSearchResultCountKey, foundation::PropertyList(std::int64_t(100)));
    standard.set(LoopUseNullAudioDeviceKey, foundation::PropertyList(false));
    standard.set(EffectParameterTextFieldWidth, foundation::PropertyList(std::int64_t(72)));
    standard.set(ZTOpenPanelOnLaunchKey, foundation::PropertyList(true));
    standard.set(ZTSwitchAfterConvertKey, foundation::PropertyList(std::int64_t(0)));
    standard.set(LoopClockExtPort, foundation::PropertyList(std::int64_t(0)));
    standard.set(LoopClockIntTransmit, foundation::PropertyList(false));
    standard.set(LoopClockReceiveEnable, foundation::PropertyList(false));
    standard.set(LoopMTCExtPort, foundation::PropertyList(std::int64_t(0)));
    standard.set(LoopMTCFrameRate, foundation::PropertyList(std::int64_t(30)));
    standard.set(LoopMTCIntTransmit, foundation::PropertyList(false));
    // The one sync setting kept as text, so it is read with stringForKey.
    standard.set(LoopMTCOffset, foundation::PropertyList("00:00:00:00"));
    standard.set(LoopMTCReceiveEnable, foundation::PropertyList(false));
    return standard;
}

} // namespace

foundation::UserDefaults& LoopPreferences::defaults()
{
    // Threads that arrive together wait in call_once until the table is registered, so none of
    // them sees the store without it. Later calls skip the step and so leave defaults replaced in
    // the meantime alone.
    static std::once_flag registered;
    foundation::UserDefaults& store = foundation::UserDefaults::standardUserDefaults();
    std::call_once(registered, [&] { store.registerDefaults(standardDefaults()); });
    return store;
}

// On first use the table is registered twice, once inside defaults() and once here. A later call
// puts the standard values back over those that registerDefaults replaced.
void LoopPreferences::initializeDefaults() { defaults().registerDefaults(standardDefaults()); }

void LoopPreferences::registerDefaults(const foundation::PropertyList& dictionary)
{
    // Going through defaults() puts the standard table in place first, so these entries land on
    // top of it even when this is the first use of the class.
    defaults().registerDefaults(dictionary);
}

float LoopPreferences::floatForKey(std::string_view key) { return defaults().floatForKey(key); }

double LoopPreferences::doubleForKey(std::string_view key) { return defaults().doubleForKey(key); }

bool LoopPreferences::boolForKey(std::string_view key) { return defaults().boolForKey(key); }

std::int32_t LoopPreferences::intForKey(std::string_view key) { return defaults().intForKey(key); }

std::string LoopPreferences::stringForKey(std::string_view key) { return defaults().stringForKey(key); }

// The optional lets a caller tell a key with neither a value nor a default from a stored one; the
// typed getters return plain values.
std::optional<foundation::PropertyList> LoopPreferences::objectForKey(std::string_view key)
{
    return defaults().objectForKey(key);
}

// The setters here take the value first and the store's take the key first, so each call swaps its
// arguments.
void LoopPreferences::setFloat(float value, std::string_view key) { defaults().setFloat(key, value); }

void LoopPreferences::setBool(bool value, std::string_view key) { defaults().setBool(key, value); }

void LoopPreferences::setInt(std::int32_t value, std::string_view key) { defaults().setInt(key, value); }

void LoopPreferences::setString(const std::string& value, std::string_view key) { defaults().setString(key, value); }

void LoopPreferences::setObject(const foundation::PropertyList& value, std::string_view key)
{
    defaults().setObject(key, value);
}

void LoopPreferences::removeObjectForKey(std::string_view key) { defaults().removeObjectForKey(key); }
