/*
 * Manages the memory and window table behind the overlapped frames. Allocate must succeed before
 * the other members touch a channel, and it ends in Clear so that every channel starts silent at
 * position 0.
 */
#include "Harnix/Special/OverlapFrames.h"

#include "Strennic/Core/GSysMemoryException.h"

#include <algorithm>
#include <cmath>
#include <new>

long OverlapFrames::LayoutStatus(long inputs, long outputs)
{
    if (inputs != 1 && inputs != 2)
        return kErrInputs;
    return outputs != inputs ? long { kErrOutputs } : 0L;
}

void OverlapFrames::Allocate(long channels, long extra)
{
    m_channels.reset();
    m_extra.reset();
    // Zero counts keep Clear harmless if an allocation below fails, and dropping the channels in
    // the handler makes Ready report false.
    m_count = m_extraCount = 0;
    try {
        m_channels = std::make_unique<Channel[]>(static_cast<std::size_t>(channels));
        m_extra = std::make_unique<float[]>(static_cast<std::size_t>(channels * extra));
    } catch (const std::bad_alloc&) {
        m_channels.reset();
        throw GSysMemoryException();
    }
    m_count = channels;
    m_extraCount = extra;
    Clear();
}

void OverlapFrames::Clear()
{
    for (long c = 0; c < m_count; ++c)
        m_channels[c] = Channel {};
    // The extra floats form one block, with channel c starting at c times m_extraCount.
    std::fill(m_extra.get(), m_extra.get() + m_count * m_extraCount, 0.0f);
}

void OverlapFrames::HannWindow(float* window, float scale)
{
    // Coefficient changes rescale it, on the render thread too: the cosines are taken once.
    struct Shape {
        Shape()
        {
            for (long i = 0; i < kWindow; ++i)
                value[i] = 0.5 - 0.5 * std::cos(6.283185307179586 * double(i) / double(kWindow));
        }
        double value[kWindow];
    };
    static const Shape shape;
    // Entries 1024 apart add up to scale, which is why Run can use scale - h as the other stream's
    // weight.
    for (long i = 0; i < kWindow; ++i)
        window[i] = static_cast<float>(shape.value[i] * scale);
}
