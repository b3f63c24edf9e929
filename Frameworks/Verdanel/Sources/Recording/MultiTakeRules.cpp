#include "Verdanel/Recording/MultiTakeRules.h"

#include <algorithm>
#include <cmath>

#include "Foundation/ThreadKind.h"
#include "Verdanel/Recording/TakeInstance.h"

namespace multitake {

double linearToNonlinear(double taper, double value)
{
    MAIN_THREAD;
    const double x = std::clamp(value, 0.0, 1.0);
    return (std::pow(taper, x) - 1.0) / (taper - 1.0);
}

double nonlinearToLinear(double taper, double value)
{
    MAIN_THREAD;
    const double y = std::clamp(value, 0.0, 1.0);
    return std::log1p(y * (taper - 1.0)) / std::log(taper);
}

double pixelsPerBeatForZoomValue(double zoomValue)
{
    MAIN_THREAD;
    const float x = 1.0f - std::sqrt(float(std::clamp(zoomValue, 0.0, 1.0)));
    if (x == 1.0f)
        return kExtremePixelsPerBeat;
    if (x <= kBreakpoint)
        return linearToNonlinear(kShallowTaper, 2.0 * x) * (kBreakpointPixelsPerBeat - 1.0) + kMinimumPixelsPerBeat;
    return linearToNonlinear(kDeepTaper, 2.0 * (x - 0.5)) * (kMaximumPixelsPerBeat - kBreakpointPixelsPerBeat)
        + kBreakpointPixelsPerBeat;
}

double zoomValueForPixelsPerBeat(double pixelsPerBeat)
{
    MAIN_THREAD;
    double x = 0.0;
    if (!(pixelsPerBeat <= kMaximumPixelsPerBeat))
        x = 1.0;
    else if (pixelsPerBeat > kBreakpointPixelsPerBeat)
        x = nonlinearToLinear(kDeepTaper,
                (pixelsPerBeat - kBreakpointPixelsPerBeat) / (kMaximumPixelsPerBeat - kBreakpointPixelsPerBeat))
                * 0.5
            + 0.5;
    else
        x = nonlinearToLinear(kShallowTaper, (pixelsPerBeat - kMinimumPixelsPerBeat) / (kBreakpointPixelsPerBeat - 1.0))
            * 0.5;
    return (1.0 - x) * (1.0 - x);
}

double quantizationForSnapTag(int tag)
{
    MAIN_THREAD;
    return tag <= 0 ? 0.0 : 1.0 / double(tag);
}

int snapTagForQuantization(double quantization)
{
    MAIN_THREAD;
    if (!(quantization > 0.0))
        return -1;
    // A grid finer than any menu offers (or a damaged song value) still names a tag that fits an
    // int; the tiny allowance keeps 1/(1/3) from truncating to 2.
    return int(std::min(1.0 / quantization + 1e-9, 1e6));
}

std::string suggestedTakeFileName(const std::string& recordingName, const std::string& takeName)
{
    MAIN_THREAD;
    // One file in the folder the panel opens, whatever the two names hold. The take's own name
    // stays whole and a long recording name gives way, so that a take's file is never named as
    // the recording's or as another take's.
    constexpr std::size_t kLongestName = 255 - 5;
    const std::string suffix = " " + takeName;
    std::string base = recordingName;
    if (suffix.size() < kLongestName && base.size() + suffix.size() > kLongestName) {
        std::size_t cut = kLongestName - suffix.size();
        // Not inside a character: continuation bytes are 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.resize(cut);
    }
    return TakeInstance::fileNameForTake(base + suffix);
}

bool isLongerThanLoop(SecondRange take, double loopSeconds)
{
    MAIN_THREAD;
    return std::llround((take.end - take.start) * 1000.0) > std::llround(loopSeconds * 1000.0);
}

} // namespace multitake
