// Median time of one catalog ranking over a table of realistic English and Spanish requests.

#include "Discovery/CatalogSearch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& requests()
{
    static const std::vector<std::string> lines = [] {
        std::ifstream file(QUILLET_BENCH_REQUESTS);
        if (!file)
            throw std::runtime_error("cannot read " QUILLET_BENCH_REQUESTS);
        std::vector<std::string> result;
        for (std::string line; std::getline(file, line);) {
            if (!line.empty())
                result.push_back(line);
        }
        return result;
    }();
    return lines;
}

// One iteration ranks one request, cycling through the table.
void rankedPerRequest(benchmark::State& state)
{
    const auto& table = requests();
    std::size_t next = 0;
    Quillet::CatalogSearch::ranked("warm up the tables");
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
        auto ranking = Quillet::CatalogSearch::ranked(table[next]);
        benchmark::DoNotOptimize(ranking);
        next = (next + 1) % table.size();
    }
    state.counters["requests"] = static_cast<double>(table.size());
}
BENCHMARK(rankedPerRequest)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The whole table once per iteration, so the figure divided by its size is a per-request mean.
void rankedWholeTable(benchmark::State& state)
{
    const auto& table = requests();
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
        for (const auto& request : table)
            benchmark::DoNotOptimize(Quillet::CatalogSearch::ranked(request));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * table.size()));
}
BENCHMARK(rankedWholeTable)->Unit(benchmark::kMillisecond);

// The goal is stated per request: time each request on its own and report the median over the table.
void reportPerRequestMedian()
{
    const auto& table = requests();
    std::vector<double> microseconds;
    constexpr int rounds = 200;
    for (const auto& request : table) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i)
            benchmark::DoNotOptimize(Quillet::CatalogSearch::ranked(request));
        std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        microseconds.push_back(elapsed.count() / rounds);
    }
    std::ranges::sort(microseconds);
    std::printf("per-request over %zu requests: median %.2f us, 90th percentile %.2f us, slowest %.2f us\n",
        microseconds.size(), microseconds[microseconds.size() / 2], microseconds[microseconds.size() * 9 / 10],
        microseconds.back());
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    reportPerRequestMedian();
    return 0;
}
