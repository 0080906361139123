/*
 * What the fuzz targets make of libFuzzer's bytes. filter_input() starts
 * a target that runs the filter, with Clip built on its first input, once;
 * take() hands out the input's bytes in order, 0 once they run out;
 * take_form() picks the form of a kernel that the call runs (the choice
 * is the one state the targets set, as the tests do); a Plane is a picture
 * plane in a heap block of exactly the bytes its rows span, at a start
 * offset of 0..15 (any alignment), so that the address sanitizer stops a
 * read or a write past its last row. fill_plane() fills the whole block,
 * padding too, from the bytes not yet taken, over again as often as it
 * needs, or with zeros when none are left. require() ends the run as a
 * crash, for libFuzzer to report, when what it holds does not; answered()
 * holds a call's status, and for a refused call its untouched destination;
 * densify() and spread() copy rows between a strided plane and a dense
 * one.
 */
#pragma once

#include "convert/chroma_upsample.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t at;
};

inline uint8_t take(FuzzInput& in) { return in.at < in.size ? in.data[in.at++] : 0; }

// A size from one byte: -4 .. 251, so that zero and negative ones come up.
inline int take_size(FuzzInput& in) { return int{take(in)} - 4; }

// A stride from one byte: the row's length less 1 (refused) one time in 16,
// otherwise up to 14 bytes of padding beyond it.
inline ptrdiff_t take_stride(FuzzInput& in, long row) { return row + take(in) % 16 - 1; }

// The features that leave one form of forms chosen, from one byte: what
// mask_cpu_features() takes. A form this processor lacks leaves the best
// one it has below it.
template <typename Form>
unsigned take_form(FuzzInput& in, std::span<const Form> forms)
{
    return forms[take(in) % forms.size()].needs;
}

struct Plane {
    std::vector<uint8_t> block;
    size_t offset;
    uint8_t* rows() { return block.data() + offset; }
};

// rows rows of row bytes, stride apart; an empty block of one byte when
// the rows are not there to hold (a refused call's arguments).
inline Plane make_plane(FuzzInput& in, long rows, long row, ptrdiff_t stride)
{
    const size_t offset = take(in) % 16;
    const bool real = rows > 0 && row > 0 && stride >= row;
    return Plane{std::vector<uint8_t>(offset + (real ? (rows - 1) * stride + row : 1)), offset};
}

inline void fill_plane(const FuzzInput& in, Plane& plane)
{
    const size_t left = in.size - in.at;
    for (size_t i = 0; i < plane.block.size(); ++i)
        plane.block[i] = left == 0 ? 0 : in.data[in.at + i % left];
}

// rows of row bytes, stride apart at plane, into a dense block at dense.
inline void densify(const uint8_t* plane, ptrdiff_t stride, long rows, long row, uint8_t* dense)
{
    for (long r = 0; r < rows; ++r)
        std::memcpy(dense + r * row, plane + r * stride, row);
}

// The other way: rows of row bytes from dense, stride apart at plane.
inline void spread(const uint8_t* dense, long rows, long row, uint8_t* plane, ptrdiff_t stride)
{
    for (long r = 0; r < rows; ++r)
        std::memcpy(plane + r * stride, dense + r * row, row);
}

inline void require(bool holds)
{
    if (!holds)
        std::abort();
}

inline FuzzInput filter_input(const uint8_t* data, size_t size)
{
    static const bool clip_ready = init_clip();
    require(clip_ready);
    return FuzzInput{data, size, 0};
}

// Whether the call was accepted, which it must be when valid: status 0,
// otherwise -EINVAL and out's block as it was before.
inline bool answered(int status, bool valid, const Plane& out, const std::vector<uint8_t>& before)
{
    require(status == (valid ? 0 : -EINVAL));
    require(valid || out.block == before);
    return valid;
}
