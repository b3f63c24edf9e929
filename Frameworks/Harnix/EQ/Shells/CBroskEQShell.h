#pragma once
// Effect 173 "Brosk EQ": the five-band equalizer of the library with its
// editor. The audio runs through a five-band kernel; the editor's graph shows
// the magnitude of the whole chain at 329 points from 20 Hz to 20 kHz, computed
// on the editor's thread from a second kernel designed with the same values,
// so that the render thread never shares a filter or a buffer with it.
#include "Harnix/EQ/C5_band_EQ.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

#include <vector>

class GFXGraphLine;

class CBroskEQShell : public CGraphEffectShell<C5_band_EQ> {
public:
    enum : int {
        kEnable1 = 1,
        kMode1,
        kFrequency1,
        kQ1,
        kGain1,
        kEnable2,
        kMode2,
        kFrequency2,
        kQ2,
        kGain2,
        kEnable3,
        kFrequency3,
        kQ3,
        kGain3,
        kEnable4,
        kMode4,
        kFrequency4,
        kQ4,
        kGain4,
        kEnable5,
        kMode5,
        kFrequency5,
        kQ5,
        kGain5,
        kMasterLevel,
        kControllerCount,
    };
    // Graph points (20 Hz to 20 kHz), pixel columns of the plotting area, and the column of the first point.
    static constexpr long kPoints = 329;
    static constexpr long kColumns = 372;
    static constexpr long kFirstColumn = 24;
    static constexpr float kPixelsPerDecibel = 2.3333f;
    enum : std::uint32_t { kRefreshGraph = 1 };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CBroskEQShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    // The frequency of graph point i.
    static double PointFrequency(long i);
    // 20 log10(0.05 i) for i = 1..199, the dB table of the graph (entry 0 is 0).
    static const float* LogTable();
    // The graph's dB value of a linear magnitude: -20 to +20 dB through the table.
    static float Decibels(float magnitude);

    // in x the chain's magnitude at the 329 points into out, then to dB, then to pixel offsets
    // from the 0 dB line (negative for a boost); answers the summed statuses of the bands.
    long Response(const float* in, float* out, long* pixels, long points);
    // Designs the graph's kernel from the controllers and computes the response (editor thread).
    void UpdateResponse();
    const float* ResponseDecibels() const { return m_response.data(); }
    const long* Pixels() const { return m_pixels.data(); }
    // Band 1, 2, 4 or 5 takes part in the graph (band 3 always does).
    bool BandActive(int band) const;
    // The table of sin w, cos w, sin 2w and cos 2w at the points, for the rate it was built at.
    const float* SineTable() const { return m_sineTable.data(); }
    float SineTableRate() const { return m_fTableRate; }

    void OnCreateEditor() override;
    void OnOpenEditor() override;
    void OnSync(int controller, int slot) override;
    void OnIdleTime() override;
    long CloseEditor() override;

protected:
    long SetUpKernel(C5_band_EQ& kernel) override;
    void ApplyControllers(C5_band_EQ& kernel, const float* values) override;

private:
    static C5_band_EQ::Settings SettingsFrom(const float* values, float rate);
    void BuildSineTable(float rate);

    // Designed and read on the editor's thread only.
    C5_band_EQ m_graphEQ;
    std::vector<float> m_sineTable;
    float m_fTableRate = 0.0f;
    std::vector<float> m_unityResponse;
    std::vector<float> m_response;
    std::vector<long> m_pixels;
    // Bands 1, 2, 4 and 5.
    bool m_active[4] {};
    GFXGraphLine* m_pGraph = nullptr;
};
