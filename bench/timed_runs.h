/*
 * Timed runs of whole programs for the benchmarks, and the statistics of
 * their figures.
 *
 * run(args, dir) runs args[0] with args in dir, waits, and gives its wall
 * time, its CPU time (user + sys) and its peak resident memory; a program
 * that fails ends the benchmark. median_of(v) is the median; the 1-based
 * ranks interval_rank(n) and n + 1 - interval_rank(n) of n sorted samples
 * bound a distribution-free interval of at least 95 % for their median.
 */
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct Sample {
    double wall; // seconds
    double cpu;  // user + sys, seconds
    long peak_kib;
};

// Runs args in dir and waits; ends the benchmark if the program fails.
inline Sample run(const std::vector<std::string>& args, const fs::path& dir, bool quiet = false)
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
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0)
                dup2(null, 1);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed in %s\n", args[0].c_str(), dir.c_str());
        std::exit(1);
    }
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return {wall, seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

inline double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The 1-based rank k of the lower end of a distribution-free interval for
// the median of n samples: the largest k with P(Binomial(n, 1/2) < k) at
// most 2.5 %; the upper end is rank n + 1 - k. 6 for 21 samples.
inline int interval_rank(int n)
{
    double below = 0, term = std::pow(0.5, n); // P(X = 0)
    int k = 0;
    while (below + term <= 0.025) {
        below += term;
        term = term * (n - k) / (k + 1);
        ++k;
    }
    return std::max(k, 1);
}
