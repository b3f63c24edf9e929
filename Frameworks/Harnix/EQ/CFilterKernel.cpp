/*
 * Owns the allocation, clearing and block entry that the EQ kernels inherit; until SetUpStates
 * succeeds, Reset and OnProcess do nothing and return 0.
 */
#include "Harnix/EQ/CFilterKernel.h"

#include "Strennic/Core/GSysMemoryException.h"

long CFilterKernel::SetUpStates(long inputs, long outputs, std::size_t bytesPerChannel)
{
    if (inputs != 1 && inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    if (!m_states.Allocate(static_cast<unsigned long>(inputs * bytesPerChannel), true))
        throw GSysMemoryException();
    // Stride and channel count change only after the allocation, so a throw leaves both as they
    // were.
    m_bytesPerChannel = bytesPerChannel;
    m_lNumInputs = m_lNumOutputs = static_cast<std::int32_t>(inputs);
    return 0;
}

long CFilterKernel::Reset()
{
    if (HasStates())
        std::memset(m_states.Get(), 0, m_states.GetSize());
    return 0;
}

long CFilterKernel::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!HasStates())
        return 0;
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}
