/*
 * The pictures the converter takes, and the working buffers that hold them.
 *
 * max_luma_samples is the largest horz x vert accepted: 1920 x 1088, the
 * 1920 x 1080 picture with its height padded to a multiple of 16.
 * picture_size_ok(horz, vert) is true when both are positive and even and
 * their product is at most that; it takes 64-bit values, so that no product
 * of two 32-bit sizes wraps, on any processor.
 *
 * The four capacities are the byte sizes of the frame loop's buffers; every
 * picture that passes picture_size_ok fits them, as the asserts below check
 * with the byte counts of frame_layout.h. Two of them are larger than a
 * frame needs: in_frame has the capacity of out_frame although a frame
 * needs three quarters of it, and cb422 and cr422 each hold a whole luma
 * plane's worth where a 4:2:2 chroma plane needs half. The slack costs
 * nothing, since pages that are never touched take no memory.
 */
#pragma once

#include "convert/frame_layout.h"

#include <cstdint>

inline constexpr long max_luma_samples = 2088960;

inline constexpr bool picture_size_ok(int64_t horz, int64_t vert)
{
    return horz > 0 && vert > 0 && horz % 2 == 0 && vert % 2 == 0 && horz * vert <= max_luma_samples;
}

inline constexpr long in_frame_capacity = 2 * max_luma_samples;
inline constexpr long chroma422_capacity = max_luma_samples;
inline constexpr long out_frame_capacity = 2 * max_luma_samples;

static_assert(max_luma_samples == 1920 * 1088);
// For even sizes the byte counts grow with horz * vert alone.
static_assert(frame_bytes_for(max_luma_samples / 2, 2) <= in_frame_capacity);
static_assert(chroma422_bytes_for(max_luma_samples / 2, 2) <= chroma422_capacity);
static_assert(uyvy_bytes_for(max_luma_samples / 2, 2) <= out_frame_capacity);
