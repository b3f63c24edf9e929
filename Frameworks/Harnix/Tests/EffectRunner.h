#pragma once
// Drives one effect as a host would: channel counts, sample rate, set-up, then
// blocks of planar audio through Execute. Its buffers hold twice the largest
// block an effect is told to expect, so tests can also hand over longer ones.
#include "Harnix/DSP/SDXfer.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "TestSupport/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

class EffectRunner {
public:
    EffectRunner(std::unique_ptr<CPROCFXPlugIn> effect, int channels, float rate = 44100.0f, long maxBlock = 4096)
        : m_effect(std::move(effect))
        , m_channels(channels)
        , m_input(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(2 * maxBlock)))
        , m_output(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(2 * maxBlock)))
        , m_in(static_cast<std::size_t>(2 * channels))
        , m_out(static_cast<std::size_t>(channels))
    {
        m_effect->SetIO(channels, channels);
        m_effect->SetSamplerate(rate);
        m_effect->SetMaxProcessSize(maxBlock);
    }

    long Setup() { return m_effect->Setup(); }
    // A new rate after set-up, as a host hands it over: the controllers reach the kernel again at the next block.
    void ChangeRate(float rate)
    {
        m_effect->SetSamplerate(rate);
        m_effect->ControllerChanged();
    }
    // Back to the start of the timeline with the effect's state cleared, as after a transport reset.
    void Rewind()
    {
        m_effect->Reset(0);
        m_position = 0;
    }
    int Channels() const { return m_channels; }
    CPROCFXPlugIn& Effect() { return *m_effect; }
    std::vector<float>& Input(int channel) { return m_input[static_cast<std::size_t>(channel)]; }
    std::vector<float>& Output(int channel) { return m_output[static_cast<std::size_t>(channel)]; }

    // Processes the first `frames` samples of the input buffers into the output buffers.
    void Run(long frames)
    {
        for (int c = 0; c < m_channels; ++c) {
            m_in[static_cast<std::size_t>(c)] = Descriptor(m_input[static_cast<std::size_t>(c)].data(), frames);
            // The key inputs carry the main inputs again, so an effect without a key listens to itself.
            m_in[static_cast<std::size_t>(m_channels + c)] = m_in[static_cast<std::size_t>(c)];
            m_out[static_cast<std::size_t>(c)] = Descriptor(m_output[static_cast<std::size_t>(c)].data(), frames);
        }
        m_effect->SetActProcessSize(frames);
        m_effect->SetProcessPosition(m_position);
        m_effect->Execute(m_in.data(), m_out.data());
        m_position += frames;
    }

    // Runs a whole signal through every channel in blocks and answers the output of one channel.
    std::vector<float> RunSignal(const std::vector<float>& signal, long block, int channel = 0)
    {
        std::vector<float> result;
        for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t>(block)) {
            const long frames
                = static_cast<long>(std::min<std::size_t>(static_cast<std::size_t>(block), signal.size() - start));
            for (int c = 0; c < m_channels; ++c)
                std::copy(signal.begin() + static_cast<long>(start), signal.begin() + static_cast<long>(start) + frames,
                    Input(c).begin());
            Run(frames);
            result.insert(result.end(), Output(channel).begin(), Output(channel).begin() + frames);
        }
        return result;
    }

    // A signal through every channel of the running effect from its frame `at` on (which moves past what ran), in
    // blocks on the render thread: the largest magnitude out (a sample that is no number counts as the largest
    // float), and whether the channels, which heard the same, said the same.
    struct Peak {
        float peak = 0.0f;
        bool channelsAgree = true;
    };
    Peak RunPeak(const std::vector<float>& signal, std::size_t& at, std::size_t frames, std::size_t block = 512)
    {
        Peak result;
        for (std::size_t done = 0; done < frames; done += block) {
            const std::size_t count = std::min(block, frames - done);
            for (int c = 0; c < m_channels; ++c)
                std::copy_n(signal.begin() + static_cast<long>(at + done), count, Input(c).begin());
            {
                testsupport::RealtimeThreadScope render;
                Run(static_cast<long>(count));
            }
            for (std::size_t i = 0; i < count; ++i) {
                const float y = Output(0)[i];
                result.peak
                    = std::max(result.peak, std::isfinite(y) ? std::fabs(y) : std::numeric_limits<float>::max());
                for (int c = 1; c < m_channels; ++c)
                    result.channelsAgree = result.channelsAgree && Output(c)[i] == y;
            }
        }
        at += frames;
        return result;
    }

    static SDXfer Descriptor(float* samples, long frames, long stride = 1)
    {
        SDXfer d;
        d.samples = samples;
        d.stride = static_cast<std::int32_t>(stride);
        d.frames = static_cast<std::int32_t>(frames);
        return d;
    }

private:
    std::unique_ptr<CPROCFXPlugIn> m_effect;
    int m_channels;
    std::vector<std::vector<float>> m_input;
    std::vector<std::vector<float>> m_output;
    std::vector<SDXfer> m_in;
    std::vector<SDXfer> m_out;
    long m_position = 0;
};
