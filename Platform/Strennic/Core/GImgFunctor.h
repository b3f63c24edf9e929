#pragma once
// A function with numbered parameters (0 … 63) that a shaded plane is drawn from.
#include <array>

class GImgFunctor {
public:
    static constexpr long kParameters = 64;
    virtual ~GImgFunctor() = default;

    // A parameter's value; 0 for a number out of range.
    float Val(long index) const;
    void SetParam(long index, float value);

private:
    std::array<float, kParameters> m_params {};
};
