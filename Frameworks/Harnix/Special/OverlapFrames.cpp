#include "Harnix/Special/OverlapFrames.h"

#include "Strennic/GSysMemoryException.h"

#include <cmath>
#include <new>

void OverlapFrames::Allocate(long channels)
{
    m_channels.reset();
    m_count = 0;
    try {
        m_channels = std::make_unique<Channel[]>(static_cast<std::size_t>(channels));
    } catch (const std::bad_alloc&) {
        throw GSysMemoryException();
    }
    m_count = channels;
    Clear();
}

void OverlapFrames::Clear()
{
    for (long c = 0; c < m_count; ++c)
        m_channels[c] = Channel {};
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
    for (long i = 0; i < kWindow; ++i)
        window[i] = static_cast<float>(shape.value[i] * scale);
}
