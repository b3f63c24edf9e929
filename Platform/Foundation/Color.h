#pragma once
// An immutable calibrated RGBA colour, shared between those who draw with it.
#include "Foundation/Coding.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"

namespace foundation {

class KeyedUnarchiver;

class Color : public Object, public Coding {
public:
    // Its record in a keyed archive; decodeWithCoder is the decode function of its class name.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    static Ref<Object> decodeWithCoder(KeyedUnarchiver& coder);

    static Ref<Color> create(float red, float green, float blue, float alpha = 1.0f);

    float red() const noexcept { return m_red; }
    float green() const noexcept { return m_green; }
    float blue() const noexcept { return m_blue; }
    float alpha() const noexcept { return m_alpha; }
    bool isEqualToColor(const Color& other) const noexcept;

private:
    Color(float red, float green, float blue, float alpha);

    float m_red;
    float m_green;
    float m_blue;
    float m_alpha;
};

} // namespace foundation
