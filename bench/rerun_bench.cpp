// rerun_bench <morvelant> <make_pattern> <folder>
//
// A run over an earlier run's files against a run into an empty folder,
// at 10^4, 10^5 and 10^6 frames of 16x8 (a frame of the program's own work
// is then small beside what each file costs the filesystem), in a folder
// of its own under <folder>: /dev/shm, say, so that the disk does not
// hide what the program itself spends.
//
// Method, per size: pairs of one run into the emptied folder and one run
// over the files that the run before left, in random order, after one
// warm-up run; emptying the folder is not timed. The figure is the median
// of the per-pair ratios of wall time, rerun over empty, with its
// order-statistic interval, beside each kind's wall time per frame and
// peak resident memory.
#include "timed_runs.h"

#include <random>

namespace {

struct Size {
    long frames;
    int pairs;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: rerun_bench <morvelant> <make_pattern> <folder>\n", stderr);
        return 2;
    }
    const std::string morvelant = fs::absolute(argv[1]), pattern = fs::absolute(argv[2]);
    const fs::path base = fs::absolute(argv[3]) / ("morvelant-rerun-" + std::to_string(getpid()));
    const fs::path work = base / "work", input = base / "input.yuv";
    std::mt19937 order(20270102);
    std::printf("wall time of a rerun over N earlier files / a run into an empty folder, 16x8 frames,\n"
                "median of interleaved pairs [interval of at least 95 %%]\n");
    for (const Size size : {Size{10'000, 21}, Size{100'000, 21}, Size{1'000'000, 9}}) {
        fs::remove_all(base);
        fs::create_directories(work);
        run({pattern, "16", "8", std::to_string(size.frames), input.string()}, base);
        const std::vector<std::string> conv = {morvelant, "16", "8", input.string()};
        auto empty_run = [&] {
            fs::remove_all(work);
            fs::create_directories(work);
            return run(conv, work);
        };
        empty_run();
        std::vector<double> ratios, empty_wall, rerun_wall;
        long empty_peak = 0, rerun_peak = 0;
        for (int p = 0; p < size.pairs; ++p) {
            Sample empty{}, rerun{};
            if (order() & 1) {
                empty = empty_run();
                rerun = run(conv, work);
            } else {
                rerun = run(conv, work);
                empty = empty_run();
            }
            ratios.push_back(rerun.wall / empty.wall);
            empty_wall.push_back(empty.wall);
            rerun_wall.push_back(rerun.wall);
            empty_peak = std::max(empty_peak, empty.peak_kib);
            rerun_peak = std::max(rerun_peak, rerun.peak_kib);
        }
        std::sort(ratios.begin(), ratios.end());
        const int rank = interval_rank(size.pairs);
        const double per_frame = 1e6 / static_cast<double>(size.frames);
        std::printf("N = %7ld, %2d pairs: ratio %.3f [%.3f, %.3f]; empty %.2f us/frame, peak %.2f MiB; "
                    "rerun %.2f us/frame, peak %.2f MiB\n",
                    size.frames, size.pairs, median_of(ratios), ratios[rank - 1], ratios[size.pairs - rank],
                    median_of(empty_wall) * per_frame, empty_peak / 1024.0, median_of(rerun_wall) * per_frame,
                    rerun_peak / 1024.0);
        std::fflush(stdout);
    }
    fs::remove_all(base);
    return 0;
}
