/*
 * Turns client procedures into the opaque callback values of the mixer's interface and calls them
 * again through those values. The value is the procedure's own address under another type, so New
 * allocates nothing, Dispose has nothing to free, and two values made from one procedure compare
 * equal. Each Invoke takes the refcon first and the callback last, casts back and passes the
 * remaining arguments on unchanged. None tests for NULL or catches exceptions, so the caller must
 * hand in a callback made from a real procedure.
 */
#include "Mixer/API/MixerAPI.h"

namespace {

// A callback type is the procedure pointer itself under an opaque name.
template <typename UPP, typename ProcPtr> UPP MakeUPP(ProcPtr procedure) { return reinterpret_cast<UPP>(procedure); }

// ProcPtr must be the type the value was made from. The compiler can't check the pairing, and
// calling through a different procedure type is undefined behaviour.
template <typename ProcPtr, typename UPP> ProcPtr ProcedureOf(UPP upp) { return reinterpret_cast<ProcPtr>(upp); }

} // namespace

KVAudioSupplierUPP NewKVAudioSupplierUPP(KVAudioSupplierProcPtr procedure)
{
    return MakeUPP<KVAudioSupplierUPP>(procedure);
}

// The procedure's status is answered as it is. *issilence is not preset here, so a caller that
// reads it after a procedure that may leave it alone must set it first.
OSStatus InvokeKVAudioSupplierUPP(void* refcon, Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers,
    Boolean* issilence, KVAudioSupplierUPP upp)
{
    return ProcedureOf<KVAudioSupplierProcPtr>(upp)(refcon, sampletime, channels, frames, buffers, issilence);
}

// Does nothing, so the value still works afterwards and disposing it twice does no harm.
void DisposeKVAudioSupplierUPP(KVAudioSupplierUPP) { }

KVInterleavedAudioSupplierUPP NewKVInterleavedAudioSupplierUPP(KVInterleavedAudioSupplierProcPtr procedure)
{
    return MakeUPP<KVInterleavedAudioSupplierUPP>(procedure);
}

OSStatus InvokeKVInterleavedAudioSupplierUPP(void* refcon, Float64 sampletime, UInt32 channels, UInt32 frames,
    Float32* buffer, KVInterleavedAudioSupplierUPP upp)
{
    return ProcedureOf<KVInterleavedAudioSupplierProcPtr>(upp)(refcon, sampletime, channels, frames, buffer);
}

void DisposeKVInterleavedAudioSupplierUPP(KVInterleavedAudioSupplierUPP) { }

KVValueSupplierUPP NewKVValueSupplierUPP(KVValueSupplierProcPtr procedure)
{
    return MakeUPP<KVValueSupplierUPP>(procedure);
}

// The answer is the value itself, which leaves a procedure no status with which to report a
// failure.
Float32 InvokeKVValueSupplierUPP(void* refcon, Float64 sampletime, KVValueSupplierUPP upp)
{
    return ProcedureOf<KVValueSupplierProcPtr>(upp)(refcon, sampletime);
}

void DisposeKVValueSupplierUPP(KVValueSupplierUPP) { }

KVValueNotifierUPP NewKVValueNotifierUPP(KVValueNotifierProcPtr procedure)
{
    return MakeUPP<KVValueNotifierUPP>(procedure);
}

void InvokeKVValueNotifierUPP(void* refcon, Float32 value, KVValueNotifierUPP upp)
{
    ProcedureOf<KVValueNotifierProcPtr>(upp)(refcon, value);
}

void DisposeKVValueNotifierUPP(KVValueNotifierUPP) { }

// Transport observers are registered with this same callback type, so both kinds are made and
// invoked here.
KVLocateObserverUPP NewKVLocateObserverUPP(KVLocateObserverProcPtr procedure)
{
    return MakeUPP<KVLocateObserverUPP>(procedure);
}

void InvokeKVLocateObserverUPP(void* refcon, Float64 sampletime, KVLocateObserverUPP upp)
{
    ProcedureOf<KVLocateObserverProcPtr>(upp)(refcon, sampletime);
}

void DisposeKVLocateObserverUPP(KVLocateObserverUPP) { }

KVScheduledCallbackUPP NewKVScheduledCallbackUPP(KVScheduledCallbackProcPtr procedure)
{
    return MakeUPP<KVScheduledCallbackUPP>(procedure);
}

// All four times are Float64, so a swapped pair would still compile; the order must stay scheduled
// time, call time, buffer start, buffer end.
void InvokeKVScheduledCallbackUPP(void* refcon, Float64 scheduledtime, Float64 calltime, Float64 bufferstart,
    Float64 bufferend, KVScheduledCallbackUPP upp)
{
    ProcedureOf<KVScheduledCallbackProcPtr>(upp)(refcon, scheduledtime, calltime, bufferstart, bufferend);
}

void DisposeKVScheduledCallbackUPP(KVScheduledCallbackUPP) { }

KVTransportStoppedNotifierUPP NewKVTransportStoppedNotifierUPP(KVTransportStoppedNotifierProcPtr procedure)
{
    return MakeUPP<KVTransportStoppedNotifierUPP>(procedure);
}

void InvokeKVTransportStoppedNotifierUPP(void* refcon, KVTransportStoppedNotifierUPP upp)
{
    ProcedureOf<KVTransportStoppedNotifierProcPtr>(upp)(refcon);
}

void DisposeKVTransportStoppedNotifierUPP(KVTransportStoppedNotifierUPP) { }
