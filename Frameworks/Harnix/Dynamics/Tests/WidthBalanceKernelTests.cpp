// The stereo width, gain and balance matrix of the dynamics family's Volume
// effect. It links the effects' core alone.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Dynamics/CWBPan.h"

using namespace dynamicstest;

namespace {

struct MatrixCase {
    float width, gain, balance;
    // Outputs for the frame (L, R) = (0.5, -0.25).
    float left, right;
};

} // namespace

TEST(WidthBalanceKernel, MatrixCasesFromTheirSettings)
{
    const float g96 = static_cast<float>(std::pow(10.0, -96.0 / 20.0));
    const MatrixCase cases[] = {
        { 100.0f, 0.0f, 0.0f, 0.5f, -0.25f }, // "Flat": output equals input
        { 100.0f, -96.0f, 0.0f, 0.5f * g96, -0.25f * g96 }, // both scaled by 10^(-96/20)
        { 0.0f, 0.0f, 0.0f, 0.125f, 0.125f }, // mono: (L + R) / 2 on both sides
        { -100.0f, 0.0f, 0.0f, -0.25f, 0.5f }, // swapped
        { 100.0f, 0.0f, -100.0f, 0.5f, 0.0f }, // balance left silences the right
        { 100.0f, 0.0f, 100.0f, 0.0f, -0.25f }, // and right the left
        { 100.0f, 0.0f, 50.0f, 0.25f, -0.25f }, // half-way: the far side at half
    };
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " % " << c.gain << " dB " << c.balance << " %");
        CWBPan pan;
        pan.Coefficients(c.width, c.gain, c.balance);
        std::vector<float> left { 0.5f }, right { -0.25f }, outL(1), outR(1);
        SDXfer in[2] = { Channel(left), Channel(right) };
        SDXfer out[2] = { Channel(outL), Channel(outR) };
        EXPECT_EQ(pan.Process(in, out, 0), 1);
        EXPECT_NEAR(outL[0], c.left, 1e-7f);
        EXPECT_NEAR(outR[0], c.right, 1e-7f);
    }
}

TEST(WidthBalanceKernel, InPlaceAndStridedBuffersGiveWhatSeparateOnesGive)
{
    CWBPan pan;
    pan.Coefficients(30.0f, -3.0f, 20.0f);
    const std::vector<float> left = Sine(256, 440.0f), right = Sine(256, 1000.0f, 0.3f);
    std::vector<float> l = left, r = right, outL(256), outR(256);
    SDXfer in[2] = { Channel(l), Channel(r) };
    SDXfer out[2] = { Channel(outL), Channel(outR) };
    pan.Process(in, out, 0);
    pan.Process(in, in, 0);
    EXPECT_EQ(l, outL);
    EXPECT_EQ(r, outR);

    // One interleaved buffer, each channel at stride 2, processed in place.
    std::vector<float> interleaved(512);
    for (std::size_t i = 0; i < 256; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    SDXfer both[2] = { EffectRunner::Descriptor(interleaved.data(), 256, 2),
        EffectRunner::Descriptor(interleaved.data() + 1, 256, 2) };
    pan.Process(both, both, 0);
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(interleaved[2 * i], outL[i]) << i;
        ASSERT_EQ(interleaved[2 * i + 1], outR[i]) << i;
    }
}
