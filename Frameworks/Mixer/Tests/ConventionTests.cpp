/*
 * Checks the conventions of the C interface from both sides. Callbacks must come through New,
 * Dispose and Invoke with every argument and result intact; the fakes fold their arguments into
 * one number, so a lost or swapped argument shows up in it. Calls into the mixer must answer a
 * status: KVInterfaceCall turns whatever its body throws into one, and a KVError also carries the
 * failed expression, source name and line.
 */
#include "Mixer/API/InterfaceCall.h"
#include "Mixer/API/MixerAPI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

OSStatus Supplier(void* refcon, Float64 time, UInt32 channels, UInt32 frames, Float32** buffers, Boolean* silence)
{
    *silence = true;
    buffers[0][0] = Float32(time);
    // Channels and frames get different weights, and the refcon supplies the rest: 2 * 1000 + 512
    // + 7 is 2519.
    return OSStatus(channels * 1000 + frames) + *static_cast<int*>(refcon);
}

OSStatus InterleavedSupplier(void* refcon, Float64, UInt32 channels, UInt32 frames, Float32* buffer)
{
    buffer[1] = 0.5f;
    // A negative answer shows that the sign survives too: -(2 + 2) - 7 is -11.
    return -OSStatus(channels + frames) - *static_cast<int*>(refcon);
}

Float32 ValueSupplier(void* refcon, Float64 time) { return Float32(time) * *static_cast<float*>(refcon); }

void ValueNotifier(void* refcon, Float32 value) { *static_cast<Float32*>(refcon) = value; }

void LocateObserver(void* refcon, Float64 time) { *static_cast<Float64*>(refcon) = time; }

// Gives each time its own decimal digit, so 1, 2, 3 and 4 in order make 1 + 20 + 300 + 4000 =
// 4321.
void ScheduledCallback(void* refcon, Float64 scheduled, Float64 call, Float64 first, Float64 last)
{
    *static_cast<Float64*>(refcon) = scheduled + call * 10 + first * 100 + last * 1000;
}

void StoppedNotifier(void* refcon) { ++*static_cast<int*>(refcon); }

TEST(CallbackTypes, NewKeepsTheProcedureDisposeLeavesItUsableAndInvokePassesEverythingThrough)
{
    KVAudioSupplierUPP supplier = NewKVAudioSupplierUPP(Supplier);
    // The UPP is the plain function pointer itself, which is why every callback here can be
    // disposed of first and invoked afterwards.
    EXPECT_EQ(reinterpret_cast<void*>(supplier), reinterpret_cast<void*>(&Supplier));
    DisposeKVAudioSupplierUPP(supplier);
    int offset = 7;
    float channel[2] = {};
    Float32* buffers[] = { channel };
    Boolean silence = false;
    EXPECT_EQ(InvokeKVAudioSupplierUPP(&offset, 44.0, 2, 512, buffers, &silence, supplier), 2519);
    EXPECT_TRUE(silence);
    EXPECT_EQ(channel[0], 44.0f);

    float interleaved[4] = {};
    KVInterleavedAudioSupplierUPP interleavedSupplier = NewKVInterleavedAudioSupplierUPP(InterleavedSupplier);
    DisposeKVInterleavedAudioSupplierUPP(interleavedSupplier);
    EXPECT_EQ(InvokeKVInterleavedAudioSupplierUPP(&offset, 0, 2, 2, interleaved, interleavedSupplier), -11);
    EXPECT_EQ(interleaved[1], 0.5f);

    float factor = 0.5f;
    KVValueSupplierUPP valueSupplier = NewKVValueSupplierUPP(ValueSupplier);
    DisposeKVValueSupplierUPP(valueSupplier);
    EXPECT_EQ(InvokeKVValueSupplierUPP(&factor, 3.0, valueSupplier), 1.5f);

    Float32 notified = 0;
    KVValueNotifierUPP notifier = NewKVValueNotifierUPP(ValueNotifier);
    DisposeKVValueNotifierUPP(notifier);
    InvokeKVValueNotifierUPP(&notified, 0.25f, notifier);
    EXPECT_EQ(notified, 0.25f);

    Float64 located = 0;
    KVLocateObserverUPP observer = NewKVLocateObserverUPP(LocateObserver);
    DisposeKVLocateObserverUPP(observer);
    InvokeKVLocateObserverUPP(&located, 1234.0, observer);
    EXPECT_EQ(located, 1234.0);

    Float64 scheduled = 0;
    KVScheduledCallbackUPP callback = NewKVScheduledCallbackUPP(ScheduledCallback);
    DisposeKVScheduledCallbackUPP(callback);
    InvokeKVScheduledCallbackUPP(&scheduled, 1, 2, 3, 4, callback);
    EXPECT_EQ(scheduled, 4321.0);

    int stops = 0;
    KVTransportStoppedNotifierUPP stopped = NewKVTransportStoppedNotifierUPP(StoppedNotifier);
    DisposeKVTransportStoppedNotifierUPP(stopped);
    InvokeKVTransportStoppedNotifierUPP(&stops, stopped);
    EXPECT_EQ(stops, 1);
}

constexpr const char* kInnerSource = "Model/Mixer";

// Stands for a system call that reports an error; InnerOperation turns the status into a KVError.
OSStatus PlatformCallFailing() { return -10867; }

void InnerOperation() { KVRequireNoErr(PlatformCallFailing(), kInnerSource); }

TEST(InterfaceCalls, AFailedArgumentTestAnswersItsStatusAndChangesNothing)
{
    int output = 5;
    int* outPointer = &output;
    const char* mixer = nullptr;
    // The first requirement holds and the second throws, so the store after them is never reached
    // and output remains 5.
    OSStatus status = KVInterfaceCall([&] {
        KVRequire(outPointer != NULL, paramErr, kKVInterfaceSource);
        KVRequire(mixer != NULL, paramErr, kKVInterfaceSource);
        *outPointer = 1;
    });
    EXPECT_EQ(status, -50);
    EXPECT_EQ(output, 5);

    // The failing KVRequire must stay exactly two lines below this one, or the comparison of
    // Line() breaks.
    const UInt32 lineOfTest = __LINE__ + 2;
    try {
        KVRequire(mixer != NULL, paramErr, kKVInterfaceSource);
        // Reached only if KVRequire lets the null pointer pass.
        FAIL() << "the test passed";
    } catch (const KVError& error) {
        EXPECT_EQ(error.Status(), -50);
        // The macro keeps the condition's text as written, while the source name is the constant
        // handed to it, not the compiler's file path.
        EXPECT_STREQ(error.Expression(), "mixer != NULL");
        EXPECT_STREQ(error.File(), "API/MixerAPI");
        EXPECT_EQ(error.Line(), lineOfTest);
    }
}

TEST(InterfaceCalls, AFailingPlatformCallDeepInsideSurfacesWithItsOwnStatus)
{
    // The status crosses InnerOperation and the interface call unchanged, not replaced by a
    // general error code.
    EXPECT_EQ(KVInterfaceCall([] { InnerOperation(); }), -10867);
    try {
        InnerOperation();
    } catch (const KVError& error) {
        EXPECT_STREQ(error.Expression(), "PlatformCallFailing()");
        EXPECT_STREQ(error.File(), "Model/Mixer");
    }
}

TEST(InterfaceCalls, NoExceptionLeavesTheInterface)
{
    struct Case {
        const char* name;
        // Lambdas without captures convert to plain function pointers, so all cases fit one table.
        void (*body)();
        OSStatus status;
    };
    const Case cases[] = {
        { "success", [] {}, 0 },
        { "out of memory", [] { throw std::bad_alloc(); }, -108 },
        { "anything else", [] { throw std::runtime_error("unexpected"); }, -1 },
    };
    // The name is printed with a failure, since the loop would otherwise not tell which case it
    // was.
    for (const Case& c : cases)
        EXPECT_EQ(KVInterfaceCall(c.body), c.status) << c.name;
}

} // namespace
