/*
 * Keeps one silent and one scratch buffer for all unit generators, counted by live instances. The
 * first constructor allocates the pair and the last destructor frees it, both under one mutex. A
 * pointer taken from NullBuffer or DummyBuffer is therefore valid only while some unit lives.
 */
#include "Harnix/DSP/CGen.h"

#include "Strennic/Core/GSysMemoryException.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

long CGen::m_lInstances = 0;
float* CGen::m_pNullBuf = nullptr;
float* CGen::m_pDummyBuf = nullptr;
void* CGen::m_pNullBufBase = nullptr;
void* CGen::m_pDummyBufBase = nullptr;

namespace {
// Effects are set up on whatever thread the host uses; the shared buffers must
// be made and released once, whichever thread comes first or last.
std::mutex& InstanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

constexpr std::size_t kBufferBytes = CGen::kBufferFloats * sizeof(float);

float* AlignedInside(void* base)
{
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    // Moves forward by 1 to 16 bytes, which is why 16 extra are allocated: 0x1008 becomes 0x1010,
    // and 0x1010 becomes 0x1020.
    return reinterpret_cast<float*>((address & ~std::uintptr_t(15)) + 16);
}
} // namespace

CGen::CGen(CProcData& data)
    : m_pData(&data)
{
    // Throwing comes before the count is raised, because the destructor does not run for a unit
    // whose constructor failed.
    if (data.m_lMaxFrames > kMaxFrames)
        throw GSysMemoryException();
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (m_lInstances == 0) {
        void* nullBase = std::malloc(kBufferBytes + 16);
        void* dummyBase = std::malloc(kBufferBytes + 16);
        if (!nullBase || !dummyBase) {
            std::free(nullBase);
            std::free(dummyBase);
            throw GSysMemoryException();
        }
        m_pNullBufBase = nullBase;
        m_pDummyBufBase = dummyBase;
        m_pNullBuf = AlignedInside(nullBase);
        m_pDummyBuf = AlignedInside(dummyBase);
        // Cleared only here, so a unit writing to it would be heard on every unconnected input.
        std::memset(m_pNullBuf, 0, kBufferBytes);
    }
    ++m_lInstances;
}

CGen::~CGen()
{
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (--m_lInstances == 0) {
        std::free(m_pNullBufBase);
        std::free(m_pDummyBufBase);
        m_pNullBufBase = m_pDummyBufBase = nullptr;
        m_pNullBuf = m_pDummyBuf = nullptr;
    }
}

long CGen::LiveInstances()
{
    std::lock_guard<std::mutex> lock(InstanceMutex());
    return m_lInstances;
}
