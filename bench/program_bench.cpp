// program_bench <morvelant> <copy_floor> <make_pattern> <check_outputs> <disk-folder>
//
// The whole converter beside copy_floor (the same I/O with no conversion)
// on generated streams, 200 frames of 1920x1080 and 2,000 of 352x288, each
// in four cases: on tmpfs (/dev/shm) and on the filesystem that holds
// <disk-folder>, each writing into an emptied folder and over the files of
// the run before.
//
// Method, per case: pairs of one converter run and one floor run, back to
// back in random order; one warm-up pair is discarded. Before every timed
// run, untimed: the folder is emptied (or, over earlier files, left as the
// run before left it), then a scratch file as large as the run's output is
// written and deleted on the same filesystem, so both runs find the page
// cache in the same state (pages that come right after idleness or a large
// delete are slow on a virtual machine). The figure is the median of the
// per-pair ratios of wall time, with the order-statistic interval around it
// (ranks 6 to 16 of 21 pairs: at least 95 %). CPU time (user + sys) and
// peak resident memory come from the same runs.
//
// After the timed pairs the converter runs once more into an emptied folder
// and check_outputs compares its files with the scalar references; any
// mismatch makes the benchmark fail.
#include "timed_runs.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Writes bytes to a new file at path and deletes it.
void churn_page_cache(const fs::path& path, long bytes)
{
    static std::vector<char> block(4 << 20, 0x5A);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "program_bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    for (long left = bytes; left > 0;) {
        const ssize_t w = write(fd, block.data(), static_cast<size_t>(std::min<long>(left, block.size())));
        if (w <= 0) {
            std::fprintf(stderr, "program_bench: cannot write %s\n", path.c_str());
            std::exit(1);
        }
        left -= w;
    }
    close(fd);
    fs::remove(path);
}

// The type and mount point of the filesystem that holds path, from the
// mount table: the longest mount point that contains it.
std::string filesystem_of(const fs::path& path)
{
    const std::string target = fs::weakly_canonical(path).string();
    std::ifstream mounts("/proc/mounts");
    std::string line, best_point, best_type = "unknown";
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, point, type;
        fields >> device >> point >> type;
        const bool inside =
            target == point || (target.starts_with(point) && (point == "/" || target[point.size()] == '/'));
        if (inside && point.size() >= best_point.size()) {
            best_point = point;
            best_type = type;
        }
    }
    return best_type + " on " + (best_point.empty() ? "?" : best_point);
}

constexpr int pairs = 21;

struct Size {
    int horz, vert, frames;
};

// The two command lines of a case, and where they run.
struct Case {
    std::vector<std::string> conv, copy;
    fs::path work, scratch;
    long output_bytes;
    bool rewrite; // over the files of the run before, or into an emptied folder
};

struct Result {
    std::string label;
    double median, low, high;
};

// The timed pairs of one case, after one warm-up pair; prints the case.
Result measure_case(const Case& c, const Size& size, const std::string& label, std::mt19937& order)
{
    auto timed = [&](const std::vector<std::string>& args) {
        if (!c.rewrite) {
            fs::remove_all(c.work);
            fs::create_directories(c.work);
        }
        churn_page_cache(c.scratch, c.output_bytes);
        return run(args, c.work);
    };
    timed(c.conv);
    timed(c.copy);
    std::vector<double> ratios, conv_wall, conv_cpu, copy_wall, copy_cpu;
    long conv_peak = 0, copy_peak = 0;
    for (int p = 0; p < pairs; ++p) {
        Sample conv{}, floor{};
        if (order() & 1) {
            conv = timed(c.conv);
            floor = timed(c.copy);
        } else {
            floor = timed(c.copy);
            conv = timed(c.conv);
        }
        ratios.push_back(conv.wall / floor.wall);
        conv_wall.push_back(conv.wall);
        conv_cpu.push_back(conv.cpu);
        copy_wall.push_back(floor.wall);
        copy_cpu.push_back(floor.cpu);
        conv_peak = std::max(conv_peak, conv.peak_kib);
        copy_peak = std::max(copy_peak, floor.peak_kib);
    }
    std::sort(ratios.begin(), ratios.end());
    const int rank = interval_rank(pairs);
    const Result r{label, median_of(ratios), ratios[rank - 1], ratios[pairs - rank]};
    std::printf("\n%s\n", r.label.c_str());
    std::printf("  ratio       %.3f [%.3f, %.3f]\n", r.median, r.low, r.high);
    std::printf("  morvelant   wall %7.3f ms/frame  cpu %7.3f ms/frame  peak %6.2f MiB\n",
                median_of(conv_wall) * 1e3 / size.frames, median_of(conv_cpu) * 1e3 / size.frames, conv_peak / 1024.0);
    std::printf("  copy_floor  wall %7.3f ms/frame  cpu %7.3f ms/frame  peak %6.2f MiB\n",
                median_of(copy_wall) * 1e3 / size.frames, median_of(copy_cpu) * 1e3 / size.frames, copy_peak / 1024.0);
    std::fflush(stdout);
    return r;
}

// The converter once more into an emptied folder, and its files compared
// with the scalar references by check_outputs; true when they all match.
bool outputs_exact(const Case& c, const Size& size, const std::string& checker, const fs::path& input)
{
    fs::remove_all(c.work);
    fs::create_directories(c.work);
    run(c.conv, c.work);
    std::printf("  output check (%dx%d): ", size.horz, size.vert);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        execl(checker.c_str(), checker.c_str(), std::to_string(size.horz).c_str(), std::to_string(size.vert).c_str(),
              input.c_str(), c.work.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fputs("usage: program_bench <morvelant> <copy_floor> <make_pattern> <check_outputs> <disk-folder>\n",
                   stderr);
        return 2;
    }
    const std::string morvelant = fs::absolute(argv[1]), floor = fs::absolute(argv[2]);
    const std::string pattern = fs::absolute(argv[3]), checker = fs::absolute(argv[4]);
    const std::string tag = "morvelant-bench-" + std::to_string(getpid());
    std::vector<fs::path> bases;
    if (fs::exists("/dev/shm"))
        bases.push_back(fs::path("/dev/shm") / tag);
    bases.push_back(fs::absolute(argv[5]) / tag);
    const int rank = interval_rank(pairs);
    std::printf("%d timed pairs per case, random order, after one warm-up pair; ratio = morvelant / copy_floor,\n"
                "median of the pairs' ratios [ranks %d and %d of %d]\n",
                pairs, rank, pairs + 1 - rank, pairs);

    std::mt19937 order(20261222);
    std::vector<Result> results;
    bool all_exact = true;
    for (const Size size : {Size{1920, 1080, 200}, Size{352, 288, 2000}}) {
        const std::string h = std::to_string(size.horz), v = std::to_string(size.vert);
        for (const fs::path& base : bases) {
            const fs::path input = base / "input.yuv";
            fs::remove_all(base);
            fs::create_directories(base / "work");
            run({pattern, h, v, std::to_string(size.frames), input.string()}, base);
            Case c{{morvelant, h, v, input.string()},
                   {floor, h, v, input.string()},
                   base / "work",
                   base / "scratch.bin",
                   2L * size.horz * size.vert * size.frames,
                   false};
            for (const bool rewrite : {false, true}) {
                c.rewrite = rewrite;
                results.push_back(measure_case(c, size,
                                               h + "x" + v + " x " + std::to_string(size.frames) + ", " +
                                                   filesystem_of(base.parent_path()) + ", " +
                                                   (rewrite ? "over earlier files" : "empty folder"),
                                               order));
            }
            all_exact = outputs_exact(c, size, checker, input) && all_exact;
            fs::remove_all(base);
        }
    }

    std::printf("\nsummary, ratio morvelant / copy_floor, median [interval]:\n");
    for (const Result& r : results)
        std::printf("  %-62s %.3f [%.3f, %.3f]\n", r.label.c_str(), r.median, r.low, r.high);
    if (!all_exact) {
        std::printf("FAILED: an output differs from the reference conversion\n");
        return 1;
    }
    return 0;
}
