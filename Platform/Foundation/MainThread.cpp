#include "Foundation/MainThread.h"

#include <atomic>
#include <thread>

namespace foundation {

namespace {

// Initialised while the library loads, which happens on the process's initial thread.
const std::thread::id g_initialThread = std::this_thread::get_id();

std::atomic<MainThreadDispatcher*> g_installed { nullptr };

MainThreadDispatcher& installedOrBuiltIn()
{
    MainThreadDispatcher* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : MainThread::pumped();
}

class ForwardingDispatcher final : public MainThreadDispatcher {
public:
    void post(Task task) override { installedOrBuiltIn().post(std::move(task)); }
    void postWhenIdle(Task task) override { installedOrBuiltIn().postWhenIdle(std::move(task)); }
    bool isMainThread() const override { return installedOrBuiltIn().isMainThread(); }
};

} // namespace

MainThreadDispatcher& MainThread::dispatcher()
{
    static ForwardingDispatcher* forwarder = new ForwardingDispatcher;
    return *forwarder;
}

MainThreadDispatcher* MainThread::install(MainThreadDispatcher* dispatcher)
{
    // Installing the forwarder itself would send every call round in a circle.
    if (dispatcher == &MainThread::dispatcher())
        dispatcher = nullptr;
    return g_installed.exchange(dispatcher, std::memory_order_acq_rel);
}

PumpedMainThread& MainThread::pumped()
{
    // Never destroyed: other threads may post to it while the process exits.
    static PumpedMainThread* builtIn = new PumpedMainThread(g_initialThread);
    return *builtIn;
}

} // namespace foundation
