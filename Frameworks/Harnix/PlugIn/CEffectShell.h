#pragma once
// The one shell every effect of the library is built on: its identity,
// channel configurations, controllers and preset come from its description;
// the effect itself adds only how its kernel is set up and how the controller
// values become the kernel's coefficients.
#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Harnix/PlugIn/EffectDescription.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <atomic>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <class Kernel, class Base = CPROCFXPlugIn> class CEffectShell : public Base {
public:
    template <class... BaseArguments>
    explicit CEffectShell(const EffectDescription& description, BaseArguments&&... arguments)
        : Base(std::forward<BaseArguments>(arguments)...)
        , m_description(description)
    {
        description.ApplyInfo(*this);
    }

    long OnSetup() override
    {
        try {
            // A kernel whose work buffers follow the host's largest block is made with that size.
            if constexpr (std::is_default_constructible_v<Kernel>)
                m_kernel = std::make_unique<Kernel>();
            else
                m_kernel = std::make_unique<Kernel>(this->GetMaxProcessSize());
        } catch (const std::bad_alloc&) {
            throw GSysMemoryException();
        }
        m_kernel->MyHost(this);
        const long result = SetUpKernel(*m_kernel);
        ControllerDescription().BuildControllers(*this);
        // Read on the render thread at every controller change, so it is sized here.
        m_values.assign(static_cast<std::size_t>(this->GetNumControllers()), 0.0f);
        // The kernel starts from the preset: a Reset before the first block then settles its
        // glides on the preset's targets, not on zero.
        ControllerChange(nullptr);
        return result;
    }

    void OnExecute(bool) override
    {
        if (!m_kernel)
            return;
        m_kernel->Process(this->m_pCurrentInputs, this->m_pCurrentOutputs, this->m_lProcessPosition);
        if (m_description.outputCeiling)
            for (long c = 0; c < this->m_lNumOutputs; ++c)
                if (SDXfer& out = this->m_pCurrentOutputs[c]; out.samples)
                    for (long i = 0; i < out.frames; ++i)
                        out.samples[i * out.stride] = harnix::OutputCeiling(out.samples[i * out.stride]);
    }

    void ControllerChange(CCTRLController* controller) override
    {
        Base::ControllerChange(controller);
        if (!m_kernel || m_values.empty())
            return;
        for (std::size_t i = 1; i < m_values.size(); ++i)
            if (CCTRLController* c = this->GetController(static_cast<int>(i)))
                c->GetValue(m_values[i]);
        ApplyControllers(*m_kernel, m_values.data());
    }

    long Reset(long) override
    {
        if (m_kernel)
            m_kernel->Reset();
        Base::Reset(0);
        return 1;
    }

    long SupportsIOConfig(int inputs, int outputs) override { return m_description.SupportsIOConfig(inputs, outputs); }
    long MaxKeyInputs() override { return m_description.maxKeyInputs; }
    long GetProcessDelay() override { return m_lProcessDelay.load(std::memory_order_relaxed); }

    const EffectDescription& GetDescription() const { return m_description; }
    Kernel* GetKernel() const { return m_kernel.get(); }

protected:
    // Sets the new kernel up for the shell's channels and rate; answers the kernel's Setup result.
    virtual long SetUpKernel(Kernel& kernel) = 0;
    // values[i] is controller i's value in its unit (values[0] is the empty slot).
    virtual void ApplyControllers(Kernel& kernel, const float* values) = 0;
    // The controllers and preset OnSetup builds, once the kernel is set up: an effect whose
    // controllers depend on its channels answers another description's.
    virtual const EffectDescription& ControllerDescription() const { return m_description; }
    // Written at controller changes on the render thread, read by the host on its own.
    void SetProcessDelay(long frames) { m_lProcessDelay.store(frames, std::memory_order_relaxed); }

private:
    const EffectDescription& m_description;
    std::unique_ptr<Kernel> m_kernel;
    std::vector<float> m_values;
    std::atomic<long> m_lProcessDelay { 0 };
};
