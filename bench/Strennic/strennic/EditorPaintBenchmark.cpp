// What an editor of 48 knobs with value fields costs to keep on screen: every
// frame all 48 controllers move elsewhere and the idle tick brings the editor
// up to date and paints it. core_percent_at_30fps is one core's share at 30
// frames a second, from the CPU time of every thread of the process: Qt's
// raster engine can hand fills to worker threads of its own.
#include "Harnix/Tests/TestEditorShell.h"

#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Drawing/GStrokeCache.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <benchmark/benchmark.h>

#include <ctime>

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

double ProcessSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Times the whole loop, so the clock is read twice and not per frame.
template <typename Frame> void Run(benchmark::State& state, Frame frame)
{
    const double start = ProcessSeconds();
    for (auto _ : state)
        frame();
    const double perFrame = (ProcessSeconds() - start) / static_cast<double>(state.iterations());
    state.counters["core_percent_at_30fps"] = perFrame * 30.0 * 100.0;
}

// One frame: every controller moves elsewhere and the idle tick paints the editor.
void MoveAll(Editor& editor, long step)
{
    for (int i = 1; i <= kControls; ++i)
        editor.shell.CtrlSetFaderPosition(i, (step * 7 + i * 3) % 97, 1);
    GEventRecord idle;
    editor.shell.Event(&idle);
}

void BM_EditorFrameAllControlsMoving(benchmark::State& state)
{
    Editor editor;
    long step = 0;
    Run(state, [&] { MoveAll(editor, ++step); });
}
BENCHMARK(BM_EditorFrameAllControlsMoving)->Unit(benchmark::kMillisecond);

// The worst case: every knob shows a position it has never shown, so no arc
// comes from the stroke cache.
void BM_EditorFrameAllControlsMovingUncached(benchmark::State& state)
{
    Editor editor;
    long step = 0;
    Run(state, [&] {
        GStrokeCache::Clear();
        MoveAll(editor, ++step);
    });
}
BENCHMARK(BM_EditorFrameAllControlsMovingUncached)->Unit(benchmark::kMillisecond);

void BM_EditorFullRepaint(benchmark::State& state)
{
    Editor editor;
    GEventRecord update;
    update.what = GEventRecord::kUpdate;
    Run(state, [&] { editor.shell.Event(&update); });
}
BENCHMARK(BM_EditorFullRepaint)->Unit(benchmark::kMillisecond);

void BM_EditorIdleTickWithNothingToDo(benchmark::State& state)
{
    Editor editor;
    GEventRecord idle;
    Run(state, [&] { editor.shell.Event(&idle); });
}
BENCHMARK(BM_EditorIdleTickWithNothingToDo)->Unit(benchmark::kMicrosecond);

} // namespace

// Fontconfig and D-Bus keep caches until the process ends; the leak checker of
// sanitizer builds is told so here, as benchmarks run without the tests' settings.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1\n"; }
