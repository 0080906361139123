// library_bench [rounds [form]]
//
// The library's morvelant_i420_to_uyvy on one dense frame in memory, warm
// in the cache as a player's frames are, against libyuv's I420ToUYVY
// (which does not filter), a memcpy of the same output bytes, and the
// conversion in two passes through whole 4:2:2 planes (convert_frame_by), at
// 352x288, 1920x1080 and 3840x2160. Each round times every subject once,
// in a new random order, each time as the mean of a batch of calls; the
// ratios of one round are taken within it, so that the host's load moves
// both sides of each. Prints the medians with a distribution-free interval
// of at least 95 % (bench/timed_runs.h), and fails if the library and the
// two passes disagree on a byte. With a form (convert/dispatch.h's
// converter_forms, such as sse2), the processor's features are masked down
// to that form's, for the library and the two passes alike.
#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "convert/dispatch.h"
#include "convert/morvelant.h"
#include "timed_runs.h"

#include <libyuv.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

enum Subject { library, two_passes, yuv, copy, subjects };
constexpr const char* names[subjects] = {"morvelant_i420_to_uyvy", "two passes", "I420ToUYVY", "memcpy"};

struct Size {
    int width, height;
};

// Every buffer starts on a cache line, as a decoder's planes and a
// capture card's frames do.
struct Buffer {
    explicit Buffer(size_t n) : bytes(static_cast<uint8_t*>(std::aligned_alloc(64, (n + 63) / 64 * 64))), count(n) {}
    ~Buffer() { std::free(bytes); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    uint8_t* data() const { return bytes; }
    size_t size() const { return count; }
    uint8_t* begin() const { return bytes; }
    uint8_t* end() const { return bytes + count; }
    bool operator==(const Buffer& other) const
    {
        return count == other.count && std::memcmp(bytes, other.bytes, count) == 0;
    }
    uint8_t* bytes;
    size_t count;
};

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 31;
    if (rounds < 5) {
        std::fputs("library_bench: at least 5 rounds\n", stderr);
        return 2;
    }
    if (argc > 2) {
        const ConverterForm* form = nullptr;
        for (const ConverterForm& f : converter_forms())
            if (std::strcmp(f.name, argv[2]) == 0 && runs_here(f.needs))
                form = &f;
        if (form == nullptr) {
            std::fprintf(stderr, "library_bench: no form %s runs here\n", argv[2]);
            return 2;
        }
        mask_cpu_features(form->needs);
    }
    std::mt19937 rng(2160);
    bool agree = true;
    for (const Size s : {Size{352, 288}, Size{1920, 1080}, Size{3840, 2160}}) {
        const int w = s.width, h = s.height;
        const Buffer in(frame_bytes_for(w, h)), out(uyvy_bytes_for(w, h)), check(out.size()), copied(out.size()),
            cb(chroma422_bytes_for(w, h)), cr(cb.size());
        for (uint8_t& b : in)
            b = static_cast<uint8_t>(rng());
        const uint8_t *y = in.data(), *u = y + cb_offset(w, h), *v = y + cr_offset(w, h);
        // About 20 ms a batch at the largest size, more calls at the smaller.
        const int batch = std::max(5, 40000000 / int(out.size()));
        auto call = [&](int subject) {
            switch (subject) {
            case library:
                morvelant_i420_to_uyvy(y, w, u, w / 2, v, w / 2, out.data(), 2 * w, w, h);
                break;
            case two_passes:
                convert_frame_by(upsample_chroma, pack_uyvy, in.data(), cb.data(), cr.data(), check.data(), w, h);
                break;
            case yuv:
                libyuv::I420ToUYVY(y, w, u, w / 2, v, w / 2, copied.data(), 2 * w, w, h);
                break;
            case copy:
                std::memcpy(copied.data(), out.data(), out.size());
                break;
            }
            __asm__ volatile("" : : "r"(out.data()), "r"(check.data()), "r"(copied.data()) : "memory");
        };
        for (int subject = 0; subject < subjects; ++subject)
            call(subject);
        agree = agree && out == check;
        std::vector<double> us[subjects], over_yuv, over_copy, over_two;
        int order[subjects] = {library, two_passes, yuv, copy};
        for (int round = 0; round < rounds + 1; ++round) {
            std::shuffle(order, order + subjects, rng);
            double t[subjects];
            for (const int subject : order) {
                const auto start = std::chrono::steady_clock::now();
                for (int c = 0; c < batch; ++c)
                    call(subject);
                t[subject] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                             batch;
            }
            if (round == 0) // warm-up
                continue;
            for (int subject = 0; subject < subjects; ++subject)
                us[subject].push_back(t[subject]);
            over_yuv.push_back(t[library] / t[yuv]);
            over_copy.push_back(t[library] / t[copy]);
            over_two.push_back(t[library] / t[two_passes]);
        }
        const int k = interval_rank(rounds);
        auto show = [&](const char* what, std::vector<double> v, const char* unit) {
            const double m = median_of(v);
            std::sort(v.begin(), v.end());
            std::printf("  %-24s %10.3f %s [%.3f..%.3f]\n", what, m, unit, v[k - 1], v[rounds - k]);
        };
        std::printf("%dx%d, %d rounds of %d calls, form %s, two passes by %s and %s\n", w, h, rounds, batch,
                    chosen_converter().name, chosen_upsampler().name, chosen_packer().name);
        for (int subject = 0; subject < subjects; ++subject)
            show(names[subject], us[subject], "us");
        show("library / I420ToUYVY", over_yuv, "x");
        show("library / memcpy", over_copy, "x");
        show("library / two passes", over_two, "x");
    }
    if (!agree) {
        std::fputs("library_bench: the library and the two passes give different bytes\n", stderr);
        return 1;
    }
    return 0;
}
