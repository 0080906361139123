/*
 * Buffers that fault on the first byte beyond them, in any build, on any
 * processor, under user-mode emulation too.
 *
 * PageGuarded(n, side, offset) maps n bytes between two pages that allow
 * no access. With side at_end the n bytes end exactly where the last of
 * them begins, so a read or a write past the end faults; with at_start
 * they begin offset bytes past the first, so the start can take any
 * alignment, and an access before the start faults when offset is 0. The
 * rest of the accessible pages holds filler bytes, and untouched() tells
 * whether they all still do, so that a stray write on the side away from
 * the guard shows too. data() is writable; n may be 0.
 */
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

class PageGuarded {
  public:
    enum Side { at_end, at_start };
    static constexpr uint8_t filler = 0xA5;

    PageGuarded(size_t n, Side side, size_t offset = 0) : n_(n)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t inner = (n + offset + page - 1) / page * page;
        bytes_ = inner + 2 * page;
        void* m = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            std::abort();
        map_ = static_cast<uint8_t*>(m);
        inner_ = map_ + page;
        inner_bytes_ = inner;
        std::memset(inner_, filler, inner_bytes_);
        if (mprotect(map_, page, PROT_NONE) != 0 || mprotect(inner_ + inner, page, PROT_NONE) != 0)
            std::abort();
        start_ = side == at_end ? inner_ + inner - n : inner_ + offset;
    }
    ~PageGuarded() { munmap(map_, bytes_); }
    PageGuarded(const PageGuarded&) = delete;
    PageGuarded& operator=(const PageGuarded&) = delete;

    uint8_t* data() { return start_; }
    const uint8_t* data() const { return start_; }
    size_t size() const { return n_; }

    bool untouched() const
    {
        for (const uint8_t* p = inner_; p < inner_ + inner_bytes_; ++p)
            if ((p < start_ || p >= start_ + n_) && *p != filler)
                return false;
        return true;
    }

  private:
    size_t n_;
    size_t bytes_ = 0;
    uint8_t* map_ = nullptr;
    uint8_t* inner_ = nullptr;
    size_t inner_bytes_ = 0;
    uint8_t* start_ = nullptr;
};
