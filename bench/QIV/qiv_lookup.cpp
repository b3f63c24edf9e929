// Cost of finding an image by name: the table is scanned in order, so the first entry is the
// cheapest, the last the dearest, and a missing name costs a full pass.

#include "QIV/GResManager.h"
#include "QIV/ResourceMap.h"

#include <benchmark/benchmark.h>

namespace {

void lookUp(benchmark::State& state, const char* name)
{
    const QIV::GResFormat* record = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QIV::GResManager::Get(name, &record));
        benchmark::DoNotOptimize(record);
    }
}

void FirstEntry(benchmark::State& state) { lookUp(state, "fx_back_autofilter"); }
void LastEntry(benchmark::State& state) { lookUp(state, "su_vert_02"); }
void MissingName(benchmark::State& state) { lookUp(state, "fx_back_bitcrusher"); }

void EveryName(benchmark::State& state)
{
    const QIV::GResFormat* record = nullptr;
    for (auto _ : state)
        for (int32_t i = 0; i < ResMapElements; ++i)
            benchmark::DoNotOptimize(GetRessource(ResMap[i].name, &record));
    state.SetItemsProcessed(state.iterations() * ResMapElements);
}

BENCHMARK(FirstEntry);
BENCHMARK(LastEntry);
BENCHMARK(MissingName);
BENCHMARK(EveryName);

} // namespace
