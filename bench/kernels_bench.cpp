// Kernel throughput on one 1920x1080 frame, beside a memcpy of the same
// output bytes. Bytes per second count output bytes. The last lines give
// the whole-frame conversion as a multiple of that memcpy.
#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "convert/kernels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int horz = 1920, vert = 1080;

// Aligned like the program's own working buffers.
template <size_t N> struct alignas(64) Block {
    uint8_t bytes[N];
    uint8_t* data() { return bytes; }
    static constexpr size_t size() { return N; }
};

struct Buffers {
    Block<frame_bytes_for(horz, vert)> in;
    Block<chroma422_bytes_for(horz, vert)> cb, cr;
    Block<uyvy_bytes_for(horz, vert)> out, copy;
    Buffers()
    {
        std::mt19937 rng(1080);
        for (uint8_t& b : in.bytes)
            b = static_cast<uint8_t>(rng());
        std::memset(copy.data(), 1, copy.size());
        std::memset(out.data(), 0, out.size());
        std::memset(cb.data(), 0, cb.size());
        std::memset(cr.data(), 0, cr.size());
    }
};

Buffers& buffers()
{
    static Buffers* b = new Buffers;
    return *b;
}

void memcpy_output(benchmark::State& state)
{
    Buffers& b = buffers();
    for (auto _ : state) {
        std::memcpy(b.out.data(), b.copy.data(), b.out.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.out.size()));
}

void upsample(benchmark::State& state, Upsampler fn)
{
    Buffers& b = buffers();
    for (auto _ : state) {
        fn(b.in.data() + cb_offset(horz, vert), b.cb.data(), horz, vert);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.cb.size()));
}

void pack(benchmark::State& state, Packer fn)
{
    Buffers& b = buffers();
    for (auto _ : state) {
        fn(b.in.data(), b.cb.data(), b.cr.data(), b.out.data(), horz, vert);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.out.size()));
}

// The conversion of a whole frame, as the frame loop makes it.
void frame(benchmark::State& state, const KernelVariant* variant)
{
    Buffers& b = buffers();
    for (auto _ : state) {
        convert_frame(*variant, b.in.data(), b.cb.data(), b.cr.data(), b.out.data(), horz, vert);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.out.size()));
}

// Keeps each benchmark's time per iteration for the summary: the median
// when the benchmarks run with repetitions, else the single run.
class Summary : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || (r.run_type == Run::RT_Iteration && r.repetitions <= 1))
                seconds[r.run_name.function_name] =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (!init_clip()) {
        std::fputs("kernels_bench: cannot allocate the filter's table\n", stderr);
        return 1;
    }
    benchmark::RegisterBenchmark("memcpy_output", memcpy_output);
    // A kernel that two variants share (x86-64's baseline runs the generic
    // upsampler) is timed once, under the name of the last variant that has
    // it, which is its own.
    std::vector<Upsampler> upsamplers;
    std::vector<Packer> packers;
    const std::span<const KernelVariant> all = kernel_variants();
    for (auto k = all.rbegin(); k != all.rend(); ++k) {
        if (!k->runs_here)
            continue;
        const std::string name = k->name;
        if (std::find(upsamplers.begin(), upsamplers.end(), k->upsample) == upsamplers.end())
            benchmark::RegisterBenchmark(("upsample_chroma_" + name).c_str(), upsample, k->upsample);
        if (std::find(packers.begin(), packers.end(), k->pack) == packers.end())
            benchmark::RegisterBenchmark(("pack_uyvy_" + name).c_str(), pack, k->pack);
        upsamplers.push_back(k->upsample);
        packers.push_back(k->pack);
        benchmark::RegisterBenchmark(("frame_" + name).c_str(), frame, &*k);
    }
    benchmark::RegisterBenchmark("frame_dispatched", frame, &dispatched_variant());
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();

    const double copy = summary.seconds["memcpy_output"];
    if (copy > 0) {
        std::printf("\nwhole 1920x1080 frame as a multiple of memcpy_output (%.3f ms):\n", copy * 1e3);
        for (const auto& [name, s] : summary.seconds)
            if (name.starts_with("frame_"))
                std::printf("  %-18s %8.3f ms  %6.2fx\n", name.c_str(), s * 1e3, s / copy);
    }
    return 0;
}
