#pragma once
// Selects a stretch kernel path for the life of a test scope, then restores the one before.
#include "Engine/Stretch/StretchVectorKernels.h"

class KernelPathScope {
public:
    explicit KernelPathScope(loop::StretchKernelPath path)
        : m_previous(loop::activeStretchKernelPath())
    {
        loop::selectStretchKernelPath(path);
    }
    ~KernelPathScope() { loop::selectStretchKernelPath(m_previous); }
    KernelPathScope(const KernelPathScope&) = delete;
    KernelPathScope& operator=(const KernelPathScope&) = delete;

private:
    loop::StretchKernelPath m_previous;
};
