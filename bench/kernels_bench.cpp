// Kernel throughput on one 1920x1080 frame, beside a memcpy of the same
// output bytes. Bytes per second count output bytes. The last lines give
// the whole-frame conversion as a multiple of that memcpy.
#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "convert/dispatch.h"

#include <benchmark/benchmark.h>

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

// The conversion of a whole frame by the chosen forms, as the frame loop
// makes it, with the processor's features masked down to mask.
void frame(benchmark::State& state, unsigned mask)
{
    Buffers& b = buffers();
    mask_cpu_features(mask);
    for (auto _ : state) {
        convert_frame(b.in.data(), b.cb.data(), b.cr.data(), b.out.data(), horz, vert);
        benchmark::ClobberMemory();
    }
    mask_cpu_features(~0u);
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
    for (const UpsamplerForm& f : upsampler_forms())
        if (runs_here(f.needs))
            benchmark::RegisterBenchmark((std::string("upsample_chroma_") + f.name).c_str(), upsample, f.run);
    for (const PackerForm& f : packer_forms())
        if (runs_here(f.needs))
            benchmark::RegisterBenchmark((std::string("pack_uyvy_") + f.name).c_str(), pack, f.run);
    // The whole frame at each level of features this processor has: with
    // none (the generic forms), with each that a form needs, and with all.
    benchmark::RegisterBenchmark("frame_generic", frame, 0u);
    unsigned have = 0;
    for (const UpsamplerForm& f : upsampler_forms())
        if (f.needs != 0 && runs_here(f.needs)) {
            have |= f.needs;
            benchmark::RegisterBenchmark((std::string("frame_") + f.name).c_str(), frame, have);
        }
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
