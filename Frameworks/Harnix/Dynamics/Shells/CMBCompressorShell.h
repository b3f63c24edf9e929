#pragma once
// Effect 194 "Solvetta": the multiband compressor kernel behind 47
// controllers (two globals, eleven per band for four bands, master gain), with
// a side chain, the crossovers kept in descending order and each band's
// expander threshold held at or below its compressor threshold. Its editor
// shows every band in a band graph and a curve graph, meters each band and
// the output, and binds one set of per-band controls to the selected band.
#include "Harnix/Dynamics/CMBCompressor.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"
#include "Strennic/Core/GRP.h"

class GFXGraphMB;
class GFXGraphPolygon;
class GLevelMeter;
class GPolygon;

class CMBCompressorShell : public CGraphEffectShell<CMBCompressor> {
public:
    enum : int { kBands = 1, kLookahead = 2, kMasterGain = 47 };
    // A band's controllers, k in the numbering 3 + 11·(band − 1) + k.
    enum BandParameter : int {
        kXover = 0,
        kDetectorAttack,
        kReduction,
        kExpanderThreshold,
        kExpanderRatio,
        kCompressorThreshold,
        kCompressorRatio,
        kMakeUp,
        kAttack,
        kRelease,
        kBandOn,
    };
    enum : unsigned long {
        kSlotBandButton = 26, // 26 … 29, lowest band first
        kSlotMeterMode = 32,
        kSlotBandGraph = 33,
        kSlotCurveGraph = 34,
    };
    // Pending editor work, carried out at the idle tick.
    enum : long { kRedrawBandGraph = 1, kRecomputeCurves = 2, kRecolour = 4 };
    static constexpr int kMeters = 5; // four bands, lowest first, then the output

    // Controller number of a band's parameter; band 1 is the highest band.
    static constexpr int Controller(int band, int k) { return 3 + 11 * (band - 1) + k; }
    // The per-band controllers the editor rebinds, by row (band 1 … 4): detector attack,
    // reduction, expander threshold and ratio, compressor threshold and ratio, attack, release.
    static const int m_lControllerNumbers[4][8];

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CMBCompressorShell();
    ~CMBCompressorShell() override;

    void ControlChange(long index) override;

    void OnCreateEditor() override;
    void OnOpenEditor() override;
    void OnSync(int controller, int control) override;
    void OnIdleTime() override;

    // The band count changed to position + 2 bands: rebinds the band graph and buttons.
    void ChangeBand(int position);
    // Binds the per-band controls to band index b (0 = lowest band in use).
    void ChangeBandSelection(int band);
    // One band's static curve as a polygon, with its corners handed to the band graph.
    void CalcPolygon(int band);
    void CalcGraph();
    // The band meters' scale: 0 dB at 45 pixels from the top, −60 dB and below at 188.
    static float DBtoPixel(float dB);
    // The scale's height above −60 dB (0 there and below), piecewise linear; `top` at +30 dB and above.
    static float MeterHeight(float dB, float top);

    long GetSelectedBand() const { return m_lSelectedBand; }
    long GetPendingWork() const { return m_lPending; }
    const GPolygon& GetPolygon(int band) const { return *m_polygons[band & 3]; }
    GFXGraphMB* GetBandGraph() const { return GetRootView() ? m_pBandGraph : nullptr; }
    GFXGraphPolygon* GetCurveGraph() const { return GetRootView() ? m_pCurveGraph : nullptr; }
    GLevelMeter* GetMeter(int index) const { return GetRootView() ? m_pMeters[index % kMeters] : nullptr; }

protected:
    long SetUpKernel(CMBCompressor& kernel) override;
    void ApplyControllers(CMBCompressor& kernel, const float* values) override;

private:
    void Recolour();
    float Value(int controller);

    CMBCompressor::tParameter m_parameters[CMBCompressor::kBands] {};
    GRP<GPolygon> m_polygons[kMeters];
    GFXGraphMB* m_pBandGraph = nullptr;
    GFXGraphPolygon* m_pCurveGraph = nullptr;
    GLevelMeter* m_pMeters[kMeters] {};
    long m_lSelectedBand = 0;
    long m_lPending = 0;
};
