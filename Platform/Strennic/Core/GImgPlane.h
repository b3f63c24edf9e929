#pragma once
// A named height field over the unit square, shaped by its parameters: each
// parameter in use lays one smooth ripple over the plane, its value setting the
// ripple's strength and phase, so every parameter shows in the picture.
#include "Strennic/Core/GImgFunctor.h"

#include <string>

class GImgPlane : public GImgFunctor {
public:
    explicit GImgPlane(const char* name);

    const std::string& GetName() const { return m_name; }
    // Height at u, v in −1 … 1.
    virtual float Height(float u, float v) const;

private:
    std::string m_name;
};
