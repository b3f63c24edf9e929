/*
 * Carries an effect's processing, controller changes and saved settings. Setup must succeed before
 * Execute does any work. A moved controller leaves a pending change in m_changes, and Execute
 * hands it to the effect between pieces of audio through DoControlChange. A change that asks for
 * muting is wrapped in a fade: one block fades out, the change is applied, and the next block
 * fades in. GetSettings and OnSetSettings write and read all controller values as one chunk, and
 * the Ctrl methods reach single controllers by number.
 */
#include "Harnix/PlugIn/CPROCFXPlugIn.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Editors/GMakeEventRec.h"
#include "Harnix/PlugIn/CFXPreset.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

// Field sizes for SwapData: a positive size is byte-reversed, a negative one copied as it stands,
// and 0 ends the list. The -2 covers the byte order mark and the byte after it, which are single
// bytes. The sizes add up to 24.
const signed char CPROCFXPlugIn::kChunkHeaderLayout[] = { 4, 2, -2, 4, 4, 4, 4, 0 };
// Describes a single value, so a caller repeats it for each controller.
const signed char CPROCFXPlugIn::kChunkValueLayout[] = { 4, 0 };

namespace {

// Reads and writes the chunk's fields in a given byte order, whatever the machine's.
std::uint32_t ReadU32(const unsigned char* p, bool bigEndian)
{
    // Bytes are widened before the shift, because a byte of 0x80 or more shifted by 24 would run
    // into the sign bit of an int. The bytes 0, 0, 0, 24 read as 24 in big-endian order.
    return bigEndian ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                     : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
}

std::uint16_t ReadU16(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
}

// Chunks are written in this one order whatever the machine, so there is no writer for the other.
void WriteU32BE(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

} // namespace

// Runs once: a second call is refused even after a failure, since both paths set m_lSetup. An
// exception marks the setup as failed, and Execute then leaves each block alone.
long CPROCFXPlugIn::Setup()
{
    if (m_lSetup)
        return kErrAlreadySetUp;
    NewController(nullptr, false);
    long result = 0;
    try {
        result = OnSetup();
        // Applies what OnSetup changed now, so the first block need not fade for it.
        HandlePendingControls();
        // Each input and, for an effect with a side chain, each key; blocks as long as the host announced.
        m_inputGuard.Prepare(m_lNumInputs * (MaxKeyInputs() > 0 ? 2 : 1), std::max(4096l, GetMaxProcessSize()));
    } catch (...) {
        m_lSetup = 1;
        m_lSetupFailed = 1;
        return 1;
    }
    m_lSetup = 1;
    return result;
}

void CPROCFXPlugIn::Execute(SDXfer* inputs, SDXfer* outputs)
{
    if (!m_lSetup || m_lSetupFailed)
        return;
    // If the gate refuses entry the block is skipped and the outputs stay as they are. After a
    // successful entry, each return has to call Leave first.
    if (!m_changes.TryEnter())
        return;
    m_pCurrentInputs = inputs;
    m_pCurrentOutputs = outputs;
    if (!inputs || !outputs || !inputs[0].samples || !outputs[0].samples) {
        m_changes.Leave();
        return;
    }
    m_pCurrentInputs = m_inputGuard.Bound(inputs, m_lNumInputs * 2);
    // This block is still computed with the old settings and faded to silence before the change is
    // applied, so the jump in the sound is not heard. With a gain of 1, this block runs from 1 to
    // 0 and the next from 0 to 1. m_lFadeActive stays set, so later blocks keep passing through
    // the fade.
    if (m_changes.MuteRequested()) {
        m_lFadeActive = 1;
        m_lFadeState = kFadeOut;
        OnExecute(true);
        SoftFadeAndMuteOutput(m_lNumOutputs, outputs);
        DoControlChange();
        m_lFadeState = kFadeIn;
    } else {
        DoControlChange();
        OnExecute(false);
        if (m_lFadeActive)
            SoftFadeAndMuteOutput(m_lNumOutputs, outputs);
    }
    m_changes.Leave();
}

// Applies a change that waits for a mute at once, without a faded block. Changes that asked for no
// mute are left to the next Execute.
void CPROCFXPlugIn::HandlePendingControls()
{
    if (!m_changes.MuteRequested())
        return;
    DoControlChange();
    m_lFadeState = kFadeJump;
    m_changes.DropMuteRequest();
}

// Hands pending changes over in one of three ways: all together with a null controller when no
// mute was asked for, directly by index when a single known controller moved, or by a walk through
// the controllers that require muting.
void CPROCFXPlugIn::DoControlChange()
{
    if (m_changes.PendingCount() == 0) {
        // The change behind a late mute request was already taken with an earlier one;
        // leaving the request standing would fade every following block.
        m_changes.DropMuteRequest();
        return;
    }
    if (!m_changes.MuteRequested()) {
        m_changes.Take();
        ControllerChange(nullptr);
        return;
    }
    // Dropped before the changes are taken: a request raised in between then survives for the next
    // block instead of being wiped out.
    m_changes.DropMuteRequest();
    // Take the pending changes before applying them: a controller that moves meanwhile
    // raises the count again and is handed over at the next block instead of being lost.
    const ChangeGate::Taken taken = m_changes.Take();
    if (taken.count == 1 && taken.index > 0) {
        ControlChange(taken.index);
        return;
    }
    long unindexed = 0;
    for (long i = 1; i < GetNumControllers(); ++i) {
        CCTRLController* controller = GetController(static_cast<int>(i));
        if (!controller || !controller->GetMuteRequired())
            continue;
        // Controllers with index -1 cannot be named one by one, so they share a single call after
        // the loop.
        if (controller->GetIndex() != -1)
            ControlChange(i);
        else
            ++unindexed;
    }
    if (unindexed > 0)
        ControllerChange(nullptr);
}

long CPROCFXPlugIn::Reset(long)
{
    HandlePendingControls();
    return 0;
}

// Multiplies the block by a gain that moves in a straight line from the last block's end to the
// target. Works on outputs with stride 1, and the first output's frame count holds for all
// channels. The fade-out, fade-in and jump states last one block each and move on to the next
// state here.
void CPROCFXPlugIn::SoftFadeAndMuteOutput(long channels, SDXfer* outputs)
{
    if (!outputs || outputs[0].stride != 1)
        return;
    const long n = outputs[0].frames;
    float target = m_fGainFactor1 * m_fGainFactor2;
    float current = m_fCurrentGain;
    switch (m_lFadeState) {
    case kFadeSilent:
        target = current = 0.0f;
        break;
    case kFadeOut:
        m_lFadeState = kFadeSilent;
        target = 0.0f;
        break;
    case kFadeIn:
        m_lFadeState = kFadeSteady;
        break;
    case kFadeJump:
        m_lFadeState = kFadeSteady;
        current = target;
        break;
    default:
        break;
    }
    // An empty block has no samples to ramp over, so the gain moves at once; this also keeps n
    // from dividing as zero.
    if (n <= 0) {
        m_fCurrentGain = target;
        return;
    }
    if (current != target) {
        // From 1 to 0 over four samples the step is -0.25 and the gains are 0.75, 0.5, 0.25 and 0.
        // Each channel starts again from the same gain, so they fade alike.
        const float step = (target - current) / static_cast<float>(n);
        for (long c = 0; c < channels; ++c) {
            float* samples = outputs[c].samples;
            if (!samples)
                continue;
            float gain = current;
            for (long i = 0; i < n; ++i) {
                // The last sample lands exactly on the target, whatever the rounding of the steps.
                gain = i + 1 == n ? target : gain + step;
                samples[i] *= gain;
            }
        }
        m_fCurrentGain = target;
    } else if (current != 0.0f) {
        // Floats next to 1 lie about 6e-8 or more away, so in effect exactly 1 skips the
        // multiplication.
        if (std::fabs(current - 1.0f) > 1e-10f)
            for (long c = 0; c < channels; ++c)
                if (float* samples = outputs[c].samples)
                    for (long i = 0; i < n; ++i)
                        samples[i] *= current;
    } else {
        // Cleared rather than multiplied, since a NaN or infinity times zero would stay NaN.
        for (long c = 0; c < channels; ++c)
            if (float* samples = outputs[c].samples)
                std::memset(samples, 0, static_cast<std::size_t>(n) * sizeof(float));
    }
}

// Takes ownership, so the preset must come from new. Registering the same one again must not
// delete it, and null removes the current one.
void CPROCFXPlugIn::RegisterPreset(CFXPreset* preset)
{
    if (preset == m_pFactoryPreset)
        return;
    delete m_pFactoryPreset;
    m_pFactoryPreset = preset;
}

// Number 0 recalls all controllers and answers 1 whatever the single results were; a positive
// number recalls one and answers its result.
long CPROCFXPlugIn::RecallPreset(long number)
{
    auto recallOne = [this](long i) {
        CCTRLController* controller = GetController(static_cast<int>(i));
        if (!controller)
            return 0l;
        // A preset shorter than the controller list leaves the rest at their own defaults.
        if (m_pFactoryPreset && i < m_pFactoryPreset->GetNumValues())
            return controller->SetValue(m_pFactoryPreset->GetValue(static_cast<int>(i)), 1);
        return controller->ResetToPreset(1);
    };
    if (number < 0)
        return 0;
    if (number > 0)
        return recallOne(number);
    for (long i = 1; i < GetNumControllers(); ++i)
        recallOne(i);
    return 1;
}

// Looks up the position without moving the controller. A 0 can mean position 0 or a failure.
long CPROCFXPlugIn::GetPresetFaderPos(long number)
{
    CCTRLController* controller = GetController(static_cast<int>(number));
    if (!controller)
        return 0;
    float value = 0.0f;
    if (m_pFactoryPreset && number < m_pFactoryPreset->GetNumValues())
        value = m_pFactoryPreset->GetValue(static_cast<int>(number));
    else
        controller->GetPresetValue(value);
    long position = 0;
    if (!controller->MapValueToFaderPos(value, position))
        return 0;
    return position;
}

// Called twice: a null buffer asks for the size, then the caller passes a buffer of at least that
// many bytes, which is not checked here. Ten controllers need 24 + 40 = 64 bytes. Slot 0 is
// counted too, and its value stays zero.
long CPROCFXPlugIn::GetSettings(void* buffer)
{
    if (!TestFeature(1))
        return 0;
    const long n = GetNumControllers();
    const long size = static_cast<long>(kChunkHeaderSize) + 4 * n;
    if (!buffer)
        return size;
    auto* p = static_cast<unsigned char*>(buffer);
    std::memset(p, 0, static_cast<std::size_t>(size));
    WriteU32BE(p, static_cast<std::uint32_t>(size));
    p[4] = 0;
    p[5] = kChunkVersion;
    p[6] = 1;
    p[7] = 0;
    WriteU32BE(p + 8, static_cast<std::uint32_t>(n));
    WriteU32BE(p + 12, kChunkTagMaker);
    WriteU32BE(p + 16, kChunkTagPreset);
    WriteU32BE(p + 20, static_cast<std::uint32_t>(GetPluginID()));
    for (long i = 1; i < n; ++i) {
        float value = 0.0f;
        // The value that reads back as this very position, where rounding shares it with a neighbour.
        if (CCTRLController* controller = GetController(static_cast<int>(i)))
            controller->GetStoredValue(value);
        WriteU32BE(p + kChunkHeaderSize + 4 * i, std::bit_cast<std::uint32_t>(value));
    }
    return size;
}

// Checks the whole chunk before touching a controller, so a refused one changes nothing. Values
// beyond this effect's controllers are ignored.
long CPROCFXPlugIn::OnSetSettings(void* chunk, long length, long)
{
    if (!chunk || length < static_cast<long>(kChunkHeaderSize))
        return 0;
    const auto* p = static_cast<const unsigned char*>(chunk);
    // A mark other than 1 means every multi-byte field was written in the other byte order.
    const bool bigEndian = p[6] == 1;
    const std::uint64_t size = ReadU32(p, bigEndian);
    const std::uint64_t count = ReadU32(p + 8, bigEndian);
    // The sum is done in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
    // pass as a tiny chunk.
    if (size < kChunkHeaderSize || size > static_cast<std::uint64_t>(length) || kChunkHeaderSize + 4 * count > size)
        return 0;
    if (ReadU16(p + 4, bigEndian) != kChunkVersion || p[7] != 0 || ReadU32(p + 12, bigEndian) != kChunkTagMaker
        || ReadU32(p + 16, bigEndian) != kChunkTagPreset
        || ReadU32(p + 20, bigEndian) != static_cast<std::uint32_t>(GetPluginID()))
        return 0;

    const long n = static_cast<long>(count);
    const long m = GetNumControllers();
    auto valueAt = [&](long i) { return std::bit_cast<float>(ReadU32(p + kChunkHeaderSize + 4 * i, bigEndian)); };
    // Refuse the whole chunk rather than apply half of it.
    for (long i = 1; i < n && i < m; ++i)
        if (!std::isfinite(valueAt(i)))
            return 0;

    // A shorter chunk leaves the remaining controllers at their preset values. This must run
    // before the stored values are set, because it starts at n - 1, which the chunk does hold:
    // with n = 4 and m = 6 it recalls 3, 4 and 5, and the next loop gives 3 its stored value.
    for (long i = n - 1; n < m && i <= m - 1; ++i)
        RecallPreset(i);
    for (long i = 1; i < n && i < m; ++i)
        if (CCTRLController* controller = GetController(static_cast<int>(i)))
            controller->SetValue(valueAt(i), CCTRLController::kModeAlways);
    GEventRecord record = GMakeEventRec(GEventRecord::kSettingsChanged, 0);
    Event(&record);
    ControllerChanged();
    return 1;
}

// Walks the layout field by field and stops at the first one that no longer fits in length. Source
// and destination may be the same, since reversed bytes go through a small buffer and copied ones
// through memmove.
void CPROCFXPlugIn::SwapData(char* destination, const char* source, const signed char* layout, long length)
{
    for (; *layout != 0; ++layout) {
        const long k = *layout > 0 ? *layout : -*layout;
        if (k > length)
            return;
        if (*layout < 0) {
            std::memmove(destination, source, static_cast<std::size_t>(k));
        } else if (k == 2 || k == 4) {
            char bytes[4];
            for (long i = 0; i < k; ++i)
                bytes[i] = source[k - 1 - i];
            std::memcpy(destination, bytes, static_cast<std::size_t>(k));
        }
        destination += k;
        source += k;
        length -= k;
    }
}

// Answers 0 in each case, so the buffer is the result: it is cleared first, which ends the copied
// name with a terminator and leaves an empty string for an unknown number.
long CPROCFXPlugIn::CtrlGetName(long number, char* buffer, int length)
{
    if (!buffer || length < 1)
        return 0;
    std::memset(buffer, 0, static_cast<std::size_t>(length));
    if (CCTRLController* controller = GetController(static_cast<int>(number)))
        std::strncpy(buffer, controller->GetName(), static_cast<std::size_t>(length - 1));
    return 0;
}

long CPROCFXPlugIn::CtrlGetValue(long number, float& value)
{
    CCTRLController* controller = GetController(static_cast<int>(number));
    return controller ? controller->GetValue(value) : 0;
}

// The status bit is set just for the length of the call, so code reached from SetValue can tell
// that the change came from outside.
long CPROCFXPlugIn::CtrlSetValue(long number, float value)
{
    CCTRLController* controller = GetController(static_cast<int>(number));
    if (!controller)
        return 0;
    SetStatusBits(kStatusOutsideChange);
    const long result = controller->SetValue(value, 1);
    ClearStatusBits(kStatusOutsideChange);
    return result;
}

// An unknown number gives an empty string and -1; CtrlGetUnitString below answers 0 in both cases.
long CPROCFXPlugIn::CtrlGetValueString(long number, char* buffer, int length, long position)
{
    CCTRLController* controller = GetController(static_cast<int>(number));
    if (!controller) {
        if (buffer && length > 0)
            buffer[0] = '\0';
        return -1;
    }
    controller->GetValueString(buffer, length, position);
    return 0;
}

long CPROCFXPlugIn::CtrlGetUnitString(long number, char* buffer, int length)
{
    CCTRLController* controller = GetController(static_cast<int>(number));
    if (!controller) {
        if (buffer && length > 0)
            buffer[0] = '\0';
        return 0;
    }
    controller->GetUnitString(buffer, length);
    return 0;
}

long CPROCFXPlugIn::CtrlGetRange(long number)
{
    CCTRLController* controller = GetController(static_cast<int>(number));
    return controller ? controller->GetRange() : 0;
}

// An unknown number answers 0, while -1 is the index of an existing controller that has to be
// handled without one.
long CPROCFXPlugIn::CtrlGetIndex(long number)
{
    CCTRLController* controller = GetController(static_cast<int>(number));
    return controller ? controller->GetIndex() : 0;
}

std::uint32_t CPROCFXPlugIn::CtrlGetFlags(long number)
{
    CCTRLController* controller = GetController(static_cast<int>(number));
    return controller ? controller->GetFlags() : 0;
}

void CPROCFXPlugIn::CtrlSetFaderPosition(long number, long position, long mode)
{
    CCTRLController* controller = GetController(static_cast<int>(number));
    if (!controller)
        return;
    SetStatusBits(kStatusOutsideChange);
    controller->SetFaderPosition(position, mode);
    // Marks the controller dirty even if its position did not change, so an editor writes it to
    // its controls at the next sync.
    controller->SetDirty(true);
    ClearStatusBits(kStatusOutsideChange);
}

long CPROCFXPlugIn::CtrlGetFaderPosition(long number)
{
    CCTRLController* controller = GetController(static_cast<int>(number));
    return controller ? controller->GetFaderPosition() : 0;
}

// An unknown number answers 0 and leaves the caller's value as it was; the reverse mapping below
// treats the position the same way.
long CPROCFXPlugIn::CtrlMapFaderPosToValue(long number, long position, float& value)
{
    CCTRLController* controller = GetController(static_cast<int>(number));
    return controller ? controller->MapFaderPosToValue(position, value) : 0;
}

long CPROCFXPlugIn::CtrlMapValueToFaderPos(long number, float value, long& position)
{
    CCTRLController* controller = GetController(static_cast<int>(number));
    return controller ? controller->MapValueToFaderPos(value, position) : 0;
}

long CPROCFXPlugIn::CtrlMapStringToFaderPos(long number, const char* text, long)
{
    CCTRLController* controller = GetController(static_cast<int>(number));
    long position = 0;
    return controller ? controller->MapStringToFaderPos(text, position) : 0;
}
