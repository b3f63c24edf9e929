// The gated reverb at its heaviest (seven comb units, five taps each spread
// over the whole five-second input line, the dry path five seconds late) and the
// compact reverb (the same cost at every setting; modulated here), beside sox's
// reverb and ffmpeg's aecho.
#include "BrindelVarnetVerbKernels.h"

#include "EffectKernels.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"

namespace {

// The modulation settings reach the compact reverb's kernel through a host that tells its rate.
class RateHost : public CPROCFXPlugIn {
public:
    void OnExecute(bool) override { }
    long OnSetup() override { return 0; }
};

CPROCFXPlugIn& HostAt(float rate)
{
    static RateHost host;
    host.SetSamplerate(rate);
    return host;
}

CBrindel::Settings BrindelHeaviest(float rate)
{
    CBrindel::Settings s;
    s.originalDelay = 5000.0f;
    s.predelay = s.attack = s.decay = s.hold = s.release = 1000.0f;
    s.sustain = 50.0f;
    s.density = 100.0f;
    s.spread = 200.0f;
    s.sampleRate = rate;
    return s;
}

} // namespace

std::unique_ptr<CBasicFX> effectkernels::BrindelAt(float rate)
{
    auto kernel = std::make_unique<CBrindel>();
    kernel->Setup(2, 2, rate);
    kernel->Coefficients(BrindelHeaviest(rate));
    // The first lines clear at once here rather than over the first blocks.
    kernel->Reset();
    return kernel;
}

std::unique_ptr<CBasicFX> effectkernels::VarnetVerbAt(float rate)
{
    auto kernel = std::make_unique<CVarnetVerb>();
    kernel->MyHost(&HostAt(rate));
    kernel->Setup(2, 2, rate);
    kernel->Coefficients(50.0f, 20.0f, 80.0f, 200.0f, 6000.0f, 400.0f, 100.0f, rate);
    kernel->Coefficients(CVarnetVerb::kModulationRate, 3.0f);
    kernel->Coefficients(CVarnetVerb::kModulationIntensity, 1.0f);
    kernel->Coefficients(CVarnetVerb::kModulationPhase, 90.0f);
    kernel->Reset();
    return kernel;
}

const effectkernels::Family& effectkernels::GatedCompactReverbKernels()
{
    static const Family family { "gatedcompact",
        {
            // The alternative settings move only the filters, which apply at once; a shape change
            // would silence the kernel while it clears its lines.
            { "Brindel", [] { return BrindelAt(kRate); },
                [](CBasicFX& k, int n) {
                    CBrindel::Settings s = BrindelHeaviest(kRate);
                    s.highCut = n ? 5500.0f : 5000.0f;
                    As<CBrindel>(k).Coefficients(s);
                },
                { { "reverb", "50", "50", "100", "100", "20", "0" },
                    { "ffmpeg", "aecho=0.8:0.9:1000|1800|2500|3200|4000:0.5|0.4|0.3|0.2|0.1" } } },
            { "VarnetVerb", [] { return VarnetVerbAt(kRate); },
                [](CBasicFX& k, int n) {
                    As<CVarnetVerb>(k).Coefficients(
                        50.0f, 20.0f, 80.0f, 200.0f, n ? 5000.0f : 6000.0f, 400.0f, 100.0f, kRate);
                },
                { { "reverb", "80", "50", "100", "100", "20", "0" },
                    { "ffmpeg", "aecho=0.8:0.88:60|73|89|107:0.4|0.35|0.3|0.25" } } },
        },
        &QuarterScaleNoise };
    return family;
}
