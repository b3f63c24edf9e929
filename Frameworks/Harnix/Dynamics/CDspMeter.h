#pragma once
// The level meter the dynamics kernels own and their editors read: the kernel
// hands it one linear value per block (the lowest gain, or the highest level),
// the editor asks for a bar position in pixels at each idle tick. Decibels come
// from a class-wide table instead of a logarithm; between two block values the
// bar keeps its last movement for as many reads as the last interval lasted.
// Derived meters replace only the decibel-to-pixel scale and its end.
//
// The kernel's side (GetMeter, SetMeter) runs on the render thread, the
// display side on the main thread; every field that both touch is atomic.
#include <atomic>
#include <cstdint>

class CDspMeter {
public:
    // Entries of the class-wide decibel table: entry i is 20·log10(i × 0.05) for i = 1 … 199.
    static constexpr int kLogTableSize = 201;

    CDspMeter();
    virtual ~CDspMeter() = default;
    CDspMeter(const CDspMeter&) = delete;
    CDspMeter& operator=(const CDspMeter&) = delete;

    // The bar position, 0 … MaxPixel(); each read starts a new hold from the reset value.
    virtual long GetDisplay();
    virtual float GetMeter() { return m_fMeter.load(std::memory_order_relaxed); }
    virtual void SetMeter(float value);
    virtual void Reset();
    virtual void SetResetValue(float value) { m_fResetValue.store(value, std::memory_order_relaxed); }
    virtual float DBtoPixel(float dB);
    virtual float MaxPixel() { return 216.0f; }

    float LinToDB(float value) const { return LinearToDecibels(value); }

    // Decibels of a linear value through the class-wide table: a resolution of about 0.05 in
    // the mantissa; -100 for 0, negative values and NaN. Shared with the dynamics editors.
    static float LinearToDecibels(float value);
    // The class-wide table, built once for the process on first use.
    static const float* LogTable();

private:
    std::atomic<float> m_fResetValue { 0.0f };
    std::atomic<float> m_fMeter { 0.0f };
    std::atomic<float> m_fDisplayValue { 0.0f };
    std::atomic<std::int32_t> m_bNewValue { 0 };
    // A Reset from the control side asks the display side to start its bar afresh.
    std::atomic<std::int32_t> m_bRestart { 0 };
    // The display side's own state.
    float m_fTargetPixel = 0.0f;
    float m_fTicks = 1.0f;
    float m_fLastTicks = 1.0f;
    float m_fSlope = 0.0f;
};
