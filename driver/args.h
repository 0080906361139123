/*
 * Picture size arguments.
 *
 * parse_size reads a decimal integer the way atoi does (leading white space
 * skipped, an optional sign, digits up to the first non-digit, 0 when there
 * are none) into *value. It returns false, leaving *value alone, when the
 * number does not fit a signed 32-bit integer, instead of wrapping. What
 * sizes the converter takes is picture_size_ok's (driver/frame_buffers.h).
 */
#pragma once

bool parse_size(const char* text, int* value);
