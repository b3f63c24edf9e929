// What an editor of 48 knobs with value fields costs to keep on screen: every
// frame all 48 controllers move elsewhere and the idle tick brings the editor
// up to date and paints it. core_percent_at_30fps is one core's share at 30 frames a second.
#include "TestEditorShell.h"

#include "Strennic/GBaseView.h"
#include "Strennic/GEventRecord.h"
#include "Strennic/GOffscreenWindow.h"
#include "StrennicTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kControls = 48;

struct Editor {
    Editor()
        : description(TestEditorShell::ManyControllers(kControls))
        , layout(TestEditorShell::ManyControls(kControls))
        , shell(layout, description)
    {
        strennic_test::StartToolkit();
        shell.Setup();
        shell.OpenEditor(&window, 0);
        GEventRecord idle;
        shell.Event(&idle);
    }
    EffectDescription description;
    EditorDescription layout;
    TestEditorShell shell;
    GOffscreenWindow window;
};

void Report(benchmark::State& state, std::chrono::duration<double> total)
{
    const double perFrame = total.count() / static_cast<double>(state.iterations());
    state.counters["core_percent_at_30fps"] = perFrame * 30.0 * 100.0;
}

void BM_EditorFrameAllControlsMoving(benchmark::State& state)
{
    Editor editor;
    long step = 0;
    GEventRecord idle;
    std::chrono::duration<double> total {};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ++step;
        for (int i = 1; i <= kControls; ++i)
            editor.shell.CtrlSetFaderPosition(i, (step * 7 + i * 3) % 97, 1);
        editor.shell.Event(&idle);
        total += std::chrono::steady_clock::now() - start;
    }
    Report(state, total);
}
BENCHMARK(BM_EditorFrameAllControlsMoving)->Unit(benchmark::kMillisecond);

void BM_EditorFullRepaint(benchmark::State& state)
{
    Editor editor;
    GEventRecord update;
    update.what = GEventRecord::kUpdate;
    std::chrono::duration<double> total {};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        editor.shell.Event(&update);
        total += std::chrono::steady_clock::now() - start;
    }
    Report(state, total);
}
BENCHMARK(BM_EditorFullRepaint)->Unit(benchmark::kMillisecond);

void BM_EditorIdleTickWithNothingToDo(benchmark::State& state)
{
    Editor editor;
    GEventRecord idle;
    std::chrono::duration<double> total {};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        editor.shell.Event(&idle);
        total += std::chrono::steady_clock::now() - start;
    }
    Report(state, total);
}
BENCHMARK(BM_EditorIdleTickWithNothingToDo)->Unit(benchmark::kMicrosecond);

} // namespace

// Fontconfig and D-Bus keep caches until the process ends; the leak checker of
// sanitizer builds is told so here, as benchmarks run without the tests' settings.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1\n"; }
