/*
 * Puts one effect behind a plain host interface: the constructor makes it from its ID, and the
 * calls check that it exists before passing their work on. Setup must succeed before blocks are
 * run, because it fixes the channel count that the plain-buffer Execute reads back to know how
 * many buffers to touch. The sample rate is also kept here, since the tail time is worked out from
 * it.
 */
#include "Harnix/PlugIn/CDuskoPlugin.h"

#include "Audio/Realtime.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Strennic/Drawing/Rect.h"

#include <cstring>

namespace {

// Points at the host's samples without copying them, so the descriptor is good only while that
// buffer lives.
SDXfer Plain(float* samples, long frames)
{
    SDXfer descriptor;
    descriptor.samples = samples;
    descriptor.frames = static_cast<std::int32_t>(frames);
    return descriptor;
}
} // namespace

CDuskoPlugin::CDuskoPlugin(int id)
    : m_pEffect(CDuskoLoader::CreateHarnixPlugin(id))
{
    if (m_pEffect) {
        // The same rate that m_fSampleRate starts with, so the effect and GetTailTime agree before
        // the host sets one.
        m_pEffect->SetSamplerate(harnix::kDefaultRate);
        m_pEffect->SetBPM(120.0f);
    }
    CPROCPlugIn::SetFeature(1);
}

CDuskoPlugin::~CDuskoPlugin() { delete m_pEffect; }

long CDuskoPlugin::SupportsIOConfig(long channels)
{
    return m_pEffect ? m_pEffect->SupportsIOConfig(static_cast<int>(channels), static_cast<int>(channels)) : 0;
}

long CDuskoPlugin::SetSamplerate(float rate)
{
    if (!m_pEffect)
        return 0;
    m_fSampleRate = rate;
    m_pEffect->SetSamplerate(rate);
    return 1;
}

void CDuskoPlugin::TickleControllerChange()
{
    // Handed over by the render thread, so a kernel is never recomputed under a running block.
    if (m_pEffect)
        m_pEffect->ControllerChanged();
}

bool CDuskoPlugin::Setup(long channels)
{
    // All checks come before SetIO, so a refused count leaves the effect's present channels as
    // they were.
    if (!m_pEffect || (channels != 1 && channels != 2) || !SupportsIOConfig(channels))
        return false;
    // The channels must be set first, because the effect's Setup sizes its kernel for them. A
    // Setup result of 0 means success.
    m_pEffect->SetIO(static_cast<int>(channels), static_cast<int>(channels));
    return m_pEffect->Setup() == 0;
}

long CDuskoPlugin::Reset()
{
    if (!m_pEffect)
        return 0;
    const long result = m_pEffect->Reset(0);
    m_pEffect->SetProcessPosition(0);
    return result;
}

void CDuskoPlugin::SetProcessPosition(long position)
{
    if (m_pEffect)
        m_pEffect->SetProcessPosition(position);
}

void CDuskoPlugin::Execute(CACDCBuffer* inputs, CACDCBuffer* outputs)
{
    REALTIME;
    if (m_pEffect)
        m_pEffect->Execute(inputs, outputs);
}

void CDuskoPlugin::Execute(float** inputs, float** outputs, long position, long frames)
{
    REALTIME;
    if (!m_pEffect || !inputs || !outputs)
        return;
    int channels = 1;
    int unused = 1;
    m_pEffect->GetIO(channels, unused);
    // A mono effect reads its key where a stereo one reads its right channel, so it gets only channel 0.
    SDXfer in[4];
    SDXfer out[2];
    // Main channels come first, key channels after them. Both point at the same buffers, so the
    // effect is keyed by its own input: in stereo in[2] and in[3] repeat the pair, in mono in[1]
    // repeats in[0] and the last two stay unused.
    if (channels == 2) {
        in[0] = in[2] = Plain(inputs[0], frames);
        in[1] = in[3] = Plain(inputs[1], frames);
        out[1] = Plain(outputs[1], frames);
    } else {
        in[0] = in[1] = Plain(inputs[0], frames);
    }
    out[0] = Plain(outputs[0], frames);
    // The position goes in before the block runs, since the effect hands it to its kernel while
    // processing.
    m_pEffect->SetProcessPosition(position);
    m_pEffect->Execute(in, out);
}

void CDuskoPlugin::SendMidiEvents(MidiRegion* events)
{
    REALTIME;
    if (m_pEffect)
        m_pEffect->MidiEvents(events);
}

double CDuskoPlugin::GetTailTime()
{
    if (!m_pEffect)
        return 0.0;
    const long gate = m_pEffect->GetRegionGate();
    // A negative gate is no frame count, so a fixed two minutes is answered. Otherwise frames
    // become seconds: 22050 at 44100 Hz gives 0.5.
    if (gate < 0)
        return 120.0;
    return static_cast<double>(gate) / static_cast<double>(m_fSampleRate);
}

bool CDuskoPlugin::OpenEditor(void* window, long flag) { return m_pEffect && m_pEffect->OpenEditor(window, flag) == 1; }

void CDuskoPlugin::CloseEditor()
{
    if (m_pEffect)
        m_pEffect->CloseEditor();
}

// The pointer must really be a Rect; the cast checks nothing.
long CDuskoPlugin::GetRect(void* rect) { return m_pEffect ? m_pEffect->GetRect(static_cast<Rect*>(rect)) : 0; }

long CDuskoPlugin::SetRect(void* rect) { return m_pEffect ? m_pEffect->SetRect(static_cast<Rect*>(rect)) : 0; }

GEventRecord CDuskoPlugin::MakeEventRecord(const TEvent& event)
{
    GEventRecord record;
    record.what = static_cast<std::uint16_t>(event.what);
    record.message = static_cast<std::uint32_t>(event.message);
    record.when = static_cast<std::uint32_t>(event.when);
    // Coordinates are narrowed to 16 signed bits: 32767 is kept, while 40000 becomes -25536.
    record.whereV = static_cast<std::int16_t>(event.v);
    record.whereH = static_cast<std::int16_t>(event.h);
    record.modifiers = static_cast<std::uint16_t>(event.modifiers);
    return record;
}

long CDuskoPlugin::Event(TEvent* event)
{
    if (!m_pEffect || !event)
        return 0;
    // The effect works on a local record, so whatever it changes there does not reach the host's
    // event.
    GEventRecord record = MakeEventRecord(*event);
    return m_pEffect->Event(&record);
}

long CDuskoPlugin::NumFaders() { return m_pEffect ? m_pEffect->GetNumQuarnelControls() : 0; }

const char* CDuskoPlugin::FaderText(long fader, TextGetter getter, char* buffer)
{
    // Cleared first, so the text is empty without an effect. The buffer must not be null and must
    // hold kTextSize characters.
    buffer[0] = '\0';
    if (m_pEffect)
        (m_pEffect->*getter)(fader, buffer, kTextSize);
    return buffer;
}

const char* CDuskoPlugin::GetFaderName(long fader)
{
    // Name and unit have separate buffers, so fetching a unit leaves the name fetched before it
    // intact.
    thread_local char text[kTextSize];
    return FaderText(fader, &CPROCFXPlugIn::CtrlGetName, text);
}

const char* CDuskoPlugin::GetFaderUnitString(long fader)
{
    thread_local char text[kTextSize];
    return FaderText(fader, &CPROCFXPlugIn::CtrlGetUnitString, text);
}

long CDuskoPlugin::GetFaderValueString(long fader, char* buffer, int length, long position)
{
    // Without an effect this answers -1, unlike the neighbouring calls' 0, and empties the buffer
    // if it has room for a terminator.
    if (!m_pEffect) {
        if (buffer && length > 0)
            buffer[0] = '\0';
        return -1;
    }
    return m_pEffect->CtrlGetValueString(fader, buffer, length, position);
}

long CDuskoPlugin::GetFaderRange(long fader) { return m_pEffect ? m_pEffect->CtrlGetRange(fader) : 0; }

void CDuskoPlugin::SetFaderPosition(long fader, long position, bool notify)
{
    if (m_pEffect)
        m_pEffect->CtrlSetFaderPosition(fader, position, notify ? 1 : 0);
}

long CDuskoPlugin::GetFaderPosition(long fader) { return m_pEffect ? m_pEffect->CtrlGetFaderPosition(fader) : 0; }

// Without an effect the result is 0 and value stays untouched, so the caller must not read it
// unless it was initialised. The two mapping calls below behave the same way.
long CDuskoPlugin::GetFaderValue(long fader, float& value)
{
    return m_pEffect ? m_pEffect->CtrlGetValue(fader, value) : 0;
}

long CDuskoPlugin::SetFaderValue(long fader, float value)
{
    return m_pEffect ? m_pEffect->CtrlSetValue(fader, value) : 0;
}

long CDuskoPlugin::ResetFaderValues()
{
    if (!m_pEffect)
        return 0;
    // Resetting means recalling preset 0; the answer 1 says only that there was an effect to
    // reset.
    m_pEffect->RecallPreset(0);
    return 1;
}

long CDuskoPlugin::MapFaderPosToValue(long fader, long position, float& value)
{
    return m_pEffect ? m_pEffect->CtrlMapFaderPosToValue(fader, position, value) : 0;
}

long CDuskoPlugin::MapValueToFaderPos(long fader, float value, long& position)
{
    return m_pEffect ? m_pEffect->CtrlMapValueToFaderPos(fader, value, position) : 0;
}

// No length is passed along, so a buffer given here must have room for the effect's whole chunk.
long CDuskoPlugin::GetSettings(void* buffer) { return m_pEffect ? m_pEffect->GetSettings(buffer) : 0; }

long CDuskoPlugin::SetSettings(void* chunk, long length)
{
    return m_pEffect ? m_pEffect->SetSettings(chunk, length, 0) : 0;
}

// The host pointer is not kept here, so without an effect it is simply dropped.
void CDuskoPlugin::SetHost(CHost* host)
{
    if (m_pEffect)
        m_pEffect->SetHost(host);
}
