#include "earlier_frames.h"

#include "output_name.h"

namespace {

// The filter's two bits for a file, from one mix of its identity.
struct FilterBits {
    uint64_t first, second;
};

FilterBits filter_bits(const struct stat& st)
{
    uint64_t h = static_cast<uint64_t>(st.st_dev) * 0x9e3779b97f4a7c15u ^ static_cast<uint64_t>(st.st_ino);
    h = (h ^ h >> 30) * 0xbf58476d1ce4e5b9u;
    h = (h ^ h >> 27) * 0x94d049bb133111ebu;
    h ^= h >> 31;
    constexpr uint64_t mask = (uint64_t{1} << written_filter_bits) - 1;
    return {h & mask, h >> 32 & mask};
}

bool has_bit(const RunFiles& run, uint64_t bit) { return (run.written[bit / 64] >> bit % 64 & 1) != 0; }

void set_bit(RunFiles& run, uint64_t bit) { run.written[bit / 64] |= uint64_t{1} << bit % 64; }

bool before(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

FirstChange* first_change_on(RunFiles& run, dev_t device)
{
    for (int f = 0; f < run.filesystems; ++f)
        if (run.first_change[f].device == device)
            return &run.first_change[f];
    return nullptr;
}

// False only when st cannot be a file this run wrote: it last changed
// before the run's first change on its filesystem, or the run wrote
// nothing there.
bool changed_during_run(const struct stat& st, RunFiles& run)
{
    if (const FirstChange* first = first_change_on(run, st.st_dev))
        return !before(st.st_ctim, first->at);
    return run.untracked;
}

} // namespace

void note_frame(RunFiles& run, const struct stat* file)
{
    ++run.frames;
    if (file == nullptr)
        return;
    const FilterBits bits = filter_bits(*file);
    set_bit(run, bits.first);
    set_bit(run, bits.second);
    // The clock is taken as it goes: the earliest change is kept, even
    // after a step back.
    if (FirstChange* first = first_change_on(run, file->st_dev)) {
        if (before(file->st_ctim, first->at))
            first->at = file->st_ctim;
    } else if (run.filesystems < tracked_filesystems) {
        run.first_change[run.filesystems++] = {file->st_dev, file->st_ctim};
    } else {
        run.untracked = true;
    }
}

bool earlier_frame(const struct stat& st, RunFiles& run)
{
    if (!changed_during_run(st, run))
        return false;
    const FilterBits bits = filter_bits(st);
    if (!has_bit(run, bits.first) || !has_bit(run, bits.second))
        return false;
    char earlier[output_name_bytes];
    for (int k = 0; k < run.frames; ++k) {
        output_name(earlier, k);
        ++run.lookups;
        struct stat e;
        if (stat(earlier, &e) == 0 && same_file(e, st))
            return true;
    }
    return false;
}
