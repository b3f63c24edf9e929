/*
 * Designs nine filters and a level from one set of settings, then runs five of the filters in
 * series on each block, one per band. Coefficients records the chosen types, which OnProcess reads
 * to pick the filter of each switchable band. RunBand remembers which filter each of those bands
 * ran last, so that a change of type can be noticed at the next block.
 */
#include "Harnix/EQ/C5_band_EQ.h"

namespace {
// Index of bands 1, 2, 4 and 5 in the band-type record.
int TypeSlot(int band) { return band == 5 ? 0 : band == 4 ? 1 : band == 2 ? 2 : 3; }
} // namespace

long C5_band_EQ::Setup(long inputs, long outputs)
{
    // Every part is set up whatever the others return, and the sum is 0 when all of them return 0.
    return m_lowShelf.Setup(inputs, outputs) + m_highPass.Setup(inputs, outputs) + m_peak2.Setup(inputs, outputs)
        + m_lowShelf2.Setup(inputs, outputs) + m_peak3.Setup(inputs, outputs) + m_peak4.Setup(inputs, outputs)
        + m_highShelf2.Setup(inputs, outputs) + m_highShelf.Setup(inputs, outputs) + m_lowPass.Setup(inputs, outputs)
        + m_level.Setup(inputs, outputs);
}

long C5_band_EQ::Reset()
{
    m_lowShelf.Reset();
    m_highPass.Reset();
    m_peak2.Reset();
    m_lowShelf2.Reset();
    m_peak3.Reset();
    m_peak4.Reset();
    m_highShelf2.Reset();
    m_highShelf.Reset();
    m_lowPass.Reset();
    return m_level.Reset();
}

long C5_band_EQ::Coefficients(float gain1, float gain2, float gain3, float gain4, float gain5, float frequency1,
    float frequency2, float frequency3, float frequency4, float frequency5, float highPassSlope, float q2, float q3,
    float q4, float lowPassSlope, float enable1, float enable2, float enable3, float enable4, float enable5,
    float type1, float type2, float type4, float type5, float level, float rate)
{
    return Coefficients(Settings { { gain1, gain2, gain3, gain4, gain5 },
        { frequency1, frequency2, frequency3, frequency4, frequency5 }, highPassSlope, { q2, q3, q4 }, lowPassSlope,
        { enable1, enable2, enable3, enable4, enable5 }, { type1, type2, type4, type5 }, level, rate });
}

long C5_band_EQ::Coefficients(const Settings& s)
{
    // The settings have no type for band 3, so type[2] belongs to band 4. The slots run the other
    // way: band 5 is in slot 0 and band 1 in slot 3.
    m_lBandTypes[TypeSlot(1)] = s.type[0] != 0.0f ? 1 : 0;
    m_lBandTypes[TypeSlot(2)] = s.type[1] != 0.0f ? 1 : 0;
    m_lBandTypes[TypeSlot(4)] = s.type[2] != 0.0f ? 1 : 0;
    m_lBandTypes[TypeSlot(5)] = s.type[3] != 0.0f ? 1 : 0;
    float gain[5];
    // A disabled band is designed at 0 dB and keeps running, so its state follows the signal.
    for (int band = 0; band < 5; ++band)
        gain[band] = s.enable[band] == 0.0f ? 0.0f : s.gain[band];
    // A cut has no gain to set to 0, so disabling band 1 or 5 bypasses its cut instead.
    m_highPass.SetBypass(s.enable[0] == 0.0f);
    m_lowPass.SetBypass(s.enable[4] == 0.0f);

    const float fs = s.rate;
    m_lowShelf.Coefficients(s.frequency[0], gain[0], 1, fs);
    m_highPass.Coefficients(s.frequency[0], s.highPassSlope, 10.0f, fs);
    m_peak2.Coefficients(s.frequency[1], gain[1], s.q[0], fs, 1);
    m_lowShelf2.Coefficients(s.frequency[1], gain[1], s.q[0], 500, fs);
    m_peak3.Coefficients(s.frequency[2], gain[2], s.q[1], fs, 1);
    m_peak4.Coefficients(s.frequency[3], gain[3], s.q[2], fs, 1);
    m_highShelf2.Coefficients(s.frequency[3], gain[3], s.q[2], 500, fs);
    m_highShelf.Coefficients(s.frequency[4], gain[4], 1, fs);
    m_lowPass.Coefficients(s.frequency[4], s.lowPassSlope, 10.0f, fs);
    m_level.Coefficients(s.level, CVolume::kNormal);
    return 0;
}

bool C5_band_EQ::SecondType(int band) const
{
    // TypeSlot gives slot 3 to any number it does not know, so without this test band 3 would
    // answer with the type of band 1.
    return (band == 1 || band == 2 || band == 4 || band == 5) && m_lBandTypes[TypeSlot(band)] != 0;
}

long C5_band_EQ::RegionGate() const
{
    // Both types of a switchable band count, including the one that is not running.
    return m_lowShelf.RegionGate() + m_highPass.RegionGate() + m_peak2.RegionGate() + m_lowShelf2.RegionGate()
        + m_peak3.RegionGate() + m_peak4.RegionGate() + m_highShelf2.RegionGate() + m_highShelf.RegionGate()
        + m_lowPass.RegionGate();
}

void C5_band_EQ::RunBand(int band, CFilterKernel& filter, bool filtering, long position, SDXfer* out)
{
    // A filter that did not run in the last block holds what it had of another signal, at the design it had
    // then, which it would hand on as it stands: switched in, it starts from rest.
    const CBasicFX*& ran = m_pRan[TypeSlot(band)];
    // When band 1 changes from the low shelf to the high-pass, ran still points to the shelf, so
    // the high-pass is cleared once; in the next block the two match and its state is kept.
    if (filtering && ran != &filter)
        filter.StartFromRest();
    // Null during a bypass makes the same cut start from rest when it is enabled again.
    ran = filtering ? &filter : nullptr;
    filter.Process(out, out, position);
}

long C5_band_EQ::OnProcess(SDXfer* in, SDXfer* out)
{
    const long position = m_lProcessPosition;
    // Band 3 carries the input to the output; the others and the level work there in place.
    m_peak3.Process(in, out, position);
    // Only the cuts of bands 1 and 5 can be in bypass, so the other filters pass true.
    if (SecondType(1))
        RunBand(1, m_highPass, m_highPass.GetBypass() == 0, position, out);
    else
        RunBand(1, m_lowShelf, true, position, out);
    if (SecondType(2))
        RunBand(2, m_lowShelf2, true, position, out);
    else
        RunBand(2, m_peak2, true, position, out);
    if (SecondType(4))
        RunBand(4, m_highShelf2, true, position, out);
    else
        RunBand(4, m_peak4, true, position, out);
    if (SecondType(5))
        RunBand(5, m_lowPass, m_lowPass.GetBypass() == 0, position, out);
    else
        RunBand(5, m_highShelf, true, position, out);
    // Comes last, so the level scales the result of all five bands.
    m_level.Process(out, out, position);
    return 0;
}
