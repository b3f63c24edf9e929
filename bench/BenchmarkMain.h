#pragma once
// How every benchmark program runs its benchmarks: as the benchmark library's own main does, but a benchmark
// that ends in an error (State::SkipWithError: its work failed, or what it made is not the work it claims)
// fails the program, which the suite's run of each program's first benchmark then reports. A benchmark that
// has nothing to measure on this machine (a processor path it lacks) says so with skipNotApplicable, which
// does not fail it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace benchsupport {

inline constexpr const char* kNotApplicable = "not applicable here: ";

// Ends the benchmark without figures, as a benchmark this machine cannot run.
inline void skipNotApplicable(benchmark::State& state, const std::string& why)
{
    state.SkipWithError((kNotApplicable + why).c_str());
}

namespace detail {

// Hands every report to the display the command line chose, noting the runs that ended in an error.
class ErrorNotingReporter final : public benchmark::BenchmarkReporter {
public:
    explicit ErrorNotingReporter(benchmark::BenchmarkReporter& display)
        : m_display(display)
    {
    }

    bool ReportContext(const Context& context) override
    {
        m_display.SetOutputStream(&GetOutputStream());
        m_display.SetErrorStream(&GetErrorStream());
        return m_display.ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.error_occurred && run.error_message.rfind(kNotApplicable, 0) != 0)
                m_failures.push_back(run.benchmark_name() + ": " + run.error_message);
        m_display.ReportRuns(runs);
    }
    void Finalize() override { m_display.Finalize(); }

    const std::vector<std::string>& failures() const { return m_failures; }

private:
    benchmark::BenchmarkReporter& m_display;
    std::vector<std::string> m_failures;
};

} // namespace detail

// Runs the benchmarks the command line names. Answers 0 when each ended without an error, 1 when one did
// (each named on the error stream), 2 for an argument it does not know.
inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    detail::ErrorNotingReporter reporter(*benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string& failure : reporter.failures())
        std::fprintf(stderr, "benchmark failed: %s\n", failure.c_str());
    return reporter.failures().empty() ? 0 : 1;
}

} // namespace benchsupport
