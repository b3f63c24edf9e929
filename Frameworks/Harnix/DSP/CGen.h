#pragma once
// Base of the unit generators: blocks of float buffers in and out. Unconnected
// inputs read a shared silent buffer, unconnected outputs write a shared scratch buffer.
#include "Harnix/DSP/CProcData.h"

class CGen {
public:
    static constexpr long kBufferFloats = 32768;
    static constexpr long kMaxFrames = 8192;

    explicit CGen(CProcData& data);
    virtual ~CGen();
    CGen(const CGen&) = delete;
    CGen& operator=(const CGen&) = delete;

    virtual void SetInput(long index, float* buffer) { }
    virtual void SetOutput(long index, float* buffer) { }
    virtual void SetModulation(long index, float* buffer) { }
    virtual void Setup() { }
    virtual void Reset() { }
    virtual void Start() { }
    virtual void Stop() { }
    virtual void Process() { }
    virtual void Process(long, long, CGen**) { }

    void SetUsed(bool used) { m_lUsed = used ? ~0l : 0; }
    long GetUsed() const { return m_lUsed; }
    CProcData& GetProcData() const { return *m_pData; }

    static float* NullBuffer() { return m_pNullBuf; }
    static float* DummyBuffer() { return m_pDummyBuf; }
    static long LiveInstances();

protected:
    long m_lUsed = 1;
    CProcData* m_pData;

    static long m_lInstances;
    static float* m_pNullBuf;
    static float* m_pDummyBuf;
    static void* m_pNullBufBase;
    static void* m_pDummyBufBase;
};
