#pragma once
// An application-defined event for the main thread: a subtype and two integers
// (often addresses of objects that travel with the event), the window number
// the poster chose and a time stamp.
#include <cstdint>

namespace foundation {

class ApplicationEvent {
public:
    static constexpr int kApplicationDefinedType = 15;

    // A zero time stamp means "now" in host-time seconds.
    ApplicationEvent(std::int16_t subtype, std::intptr_t data1, std::intptr_t data2, std::intptr_t windowNumber = 0,
        double timestamp = 0.0);

    int type() const noexcept { return kApplicationDefinedType; }
    std::int16_t subtype() const noexcept { return m_subtype; }
    std::intptr_t data1() const noexcept { return m_data1; }
    std::intptr_t data2() const noexcept { return m_data2; }
    std::intptr_t windowNumber() const noexcept { return m_windowNumber; }
    double timestamp() const noexcept { return m_timestamp; }

private:
    std::int16_t m_subtype;
    std::intptr_t m_data1;
    std::intptr_t m_data2;
    std::intptr_t m_windowNumber;
    double m_timestamp;
};

} // namespace foundation
