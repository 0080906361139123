// program_bench <morvelant> <copy_floor> <make_pattern> [scratch-dir] [runs]
//
// Times the whole converter against copy_floor, the same I/O without any
// conversion, on generated inputs: 200 frames of 1920x1080 and 2,000 of
// 352x288. Runs of the two alternate, each in a working directory emptied
// beforehand, so both meet the same disk and page cache. Prints the median
// wall time of each, their ratio, the spread of the ratio from one pair of
// runs to the next, and the peak resident memory.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Timing {
    double seconds;
    long peak_kib;
};

// Runs argv in dir; exits the benchmark if the program fails.
Timing run(const std::vector<std::string>& args, const fs::path& dir)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "program_bench: %s failed\n", args[0].c_str());
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss};
}

void empty_dir(const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 6) {
        std::fputs("usage: program_bench <morvelant> <copy_floor> <make_pattern> [scratch-dir] [runs]\n", stderr);
        return 2;
    }
    const std::string morvelant = fs::absolute(argv[1]), floor = fs::absolute(argv[2]), pattern = fs::absolute(argv[3]);
    const fs::path base = argc > 4                 ? fs::path(argv[4])
                          : fs::exists("/dev/shm") ? "/dev/shm"
                                                   : fs::temp_directory_path();
    const int runs = argc > 5 ? std::atoi(argv[5]) : 11;
    const fs::path scratch = base / ("morvelant-bench-" + std::to_string(getpid()));
    const fs::path work = scratch / "work";
    fs::create_directories(scratch);
    std::printf("scratch folder %s, %d interleaved runs each\n", scratch.c_str(), runs);

    struct Config {
        int horz, vert, frames;
    };
    for (const Config c : {Config{1920, 1080, 200}, Config{352, 288, 2000}}) {
        const std::string size = std::to_string(c.horz) + "x" + std::to_string(c.vert);
        const fs::path input = scratch / (size + ".yuv");
        empty_dir(work);
        run({pattern, std::to_string(c.horz), std::to_string(c.vert), std::to_string(c.frames), input.string()}, work);

        const std::vector<std::string> h_v_in = {std::to_string(c.horz), std::to_string(c.vert), input.string()};
        std::vector<std::string> conv{morvelant}, copy{floor};
        conv.insert(conv.end(), h_v_in.begin(), h_v_in.end());
        copy.insert(copy.end(), h_v_in.begin(), h_v_in.end());

        std::vector<double> conv_s, copy_s;
        long conv_peak = 0, copy_peak = 0;
        for (int r = 0; r < runs; ++r) {
            // Alternate which goes first, so neither always meets the cache
            // the other left.
            for (int k = 0; k < 2; ++k) {
                const bool converter = (k == 0) == (r % 2 == 0);
                empty_dir(work);
                const Timing t = run(converter ? conv : copy, work);
                (converter ? conv_s : copy_s).push_back(t.seconds);
                long& peak = converter ? conv_peak : copy_peak;
                peak = std::max(peak, t.peak_kib);
            }
        }
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(work))
            ++files;

        const double conv_m = median(conv_s), copy_m = median(copy_s);
        std::printf("%s, %d frames (%zu files left by the last run):\n", size.c_str(), c.frames, files);
        std::printf("  morvelant   median %8.1f ms  %7.3f ms/frame  peak %6.2f MiB\n", conv_m * 1e3,
                    conv_m * 1e3 / c.frames, conv_peak / 1024.0);
        std::printf("  copy_floor  median %8.1f ms  %7.3f ms/frame  peak %6.2f MiB\n", copy_m * 1e3,
                    copy_m * 1e3 / c.frames, copy_peak / 1024.0);
        std::printf("  ratio of medians  %.3f\n", conv_m / copy_m);
        // Each run of the converter beside the floor run next to it: how far
        // the machine's own noise moves the ratio within this one benchmark.
        std::vector<double> pair_ratios;
        for (int r = 0; r < runs; ++r)
            pair_ratios.push_back(conv_s[r] / copy_s[r]);
        std::sort(pair_ratios.begin(), pair_ratios.end());
        std::printf("  ratio run by run  min %.3f  median %.3f  max %.3f\n", pair_ratios.front(), median(pair_ratios),
                    pair_ratios.back());
        fs::remove(input);
    }
    fs::remove_all(scratch);
    return 0;
}
