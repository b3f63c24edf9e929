// Opening and writing preferences (the user's defaults file, XML) of 10,000 and 500,000 keys, as the
// program does at start and at quit: the cost per key ("time per key") must stay flat as they grow.
// Each benchmark first checks its work, and the first checks all of it on preferences of 100 keys: what is
// opened is what was written, key for key. A wrong one ends the program.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Foundation/PropertyList.h"
#include "Foundation/PropertyListSerialization.h"
#include "Foundation/UserDefaults.h"
#include "OutputCheck.h"
#include "TestSupport/TemporaryDirectory.h"

using foundation::PropertyList;
using foundation::UserDefaults;

namespace {

constexpr const char* kDomain = "preferences-bench";

// Keys of the kinds the program keeps: window frames, table columns, numbers and flags, one of each in turn.
std::string keyAt(int index) { return "Preference " + std::to_string(index * 7919 % 1000003) + " of a window"; }

PropertyList valueAt(int index)
{
    switch (index % 4) {
    case 0:
        return PropertyList("{{" + std::to_string(index % 1000) + ", 80}, {640, 520}}");
    case 1:
        return PropertyList(index * 0.25);
    case 2:
        return PropertyList(index % 3 == 0);
    default:
        return PropertyList::array({ PropertyList("Name"), PropertyList(index), PropertyList("Kind") });
    }
}

// A configuration folder of its own, for the benchmark's preferences, removed at the end.
class PreferencesFolder {
public:
    PreferencesFolder() { ::setenv("XDG_CONFIG_HOME", m_folder.path().c_str(), 1); }

private:
    testsupport::TemporaryDirectory m_folder;
};

// Preferences of that many keys, written to their file as the program writes them.
void writePreferences(int keys)
{
    std::vector<PropertyList::Entry> entries;
    for (int i = 0; i < keys; ++i)
        entries.emplace_back(keyAt(i), valueAt(i));
    std::filesystem::create_directories(UserDefaults::defaultsFolder());
    foundation::PropertyListSerialization::writeFile(PropertyList::dictionary(std::move(entries)),
        UserDefaults::defaultsFolder() / (std::string(kDomain) + ".plist"),
        foundation::PropertyListSerialization::Format::XML);
}

// What is wrong with preferences opened: they must hold the keys written, but for one changed key.
std::string preferencesFault(
    const UserDefaults& opened, int keys, int changed = -1, const PropertyList& changedValue = PropertyList())
{
    for (int i = 0; i < keys; ++i) {
        const auto value = opened.objectForKey(keyAt(i));
        if (!value || !(*value == (i == changed ? changedValue : valueAt(i))))
            return "the value of \"" + keyAt(i) + "\" is not the one written";
    }
    return {};
}

std::string openFault(int keys)
{
    writePreferences(keys);
    return preferencesFault(UserDefaults(kDomain), keys);
}

std::string writeFault(int keys)
{
    writePreferences(keys);
    {
        UserDefaults defaults(kDomain);
        defaults.setString(keyAt(keys / 2), "changed");
        if (!defaults.synchronize())
            return "the preferences were not written";
    }
    return preferencesFault(UserDefaults(kDomain), keys, keys / 2, PropertyList("changed"));
}

// Every check on preferences of 100 keys.
void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    PreferencesFolder folder;
    for (auto _ : state) {
        benchsupport::requireOutput(openFault(100), "BM_OpenPreferences");
        benchsupport::requireOutput(writeFault(100), "BM_WritePreferences");
    }
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

void reportPerKey(benchmark::State& state)
{
    state.counters["time per key"] = benchmark::Counter(
        double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void atEachSize(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("keys")->Arg(10000)->Arg(500000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
}

// Arg: the keys. Opening reads the file whole.
void BM_OpenPreferences(benchmark::State& state)
{
    PreferencesFolder folder;
    const int keys = int(state.range(0));
    writePreferences(keys);
    for (auto _ : state) {
        UserDefaults opened(kDomain);
        state.PauseTiming();
        benchsupport::requireOutput(preferencesFault(opened, keys), "BM_OpenPreferences");
        state.ResumeTiming();
    }
    reportPerKey(state);
}
BENCHMARK(BM_OpenPreferences)->Apply(atEachSize);

// Arg: the keys. Writing follows a change of one key, as at quit.
void BM_WritePreferences(benchmark::State& state)
{
    PreferencesFolder folder;
    const int keys = int(state.range(0));
    writePreferences(keys);
    UserDefaults defaults(kDomain);
    int round = 0;
    for (auto _ : state) {
        defaults.setInt(keyAt(0), ++round);
        if (!defaults.synchronize())
            state.SkipWithError("the preferences were not written");
    }
    benchsupport::requireOutput(
        preferencesFault(UserDefaults(kDomain), keys, 0, PropertyList(round)), "BM_WritePreferences");
    reportPerKey(state);
}
BENCHMARK(BM_WritePreferences)->Apply(atEachSize);

} // namespace
