// The length a sound file's header declares, read from the header itself: libsndfile
// trims its own frame count to the data that is there, so a cut-off file looks whole.
#pragma once

#include <cstdint>
#include <functional>

namespace mvtool {

// Reads up to n bytes at offset into buf; returns how many were read.
using ReadAt = std::function<int64_t(int64_t offset, void *buf, int64_t n)>;

// Frames declared by a WAV (RIFF or RF64) or AIFF header, or 0 when the file is of
// another kind or declares no usable length. Writers that cannot seek back (a pipe) leave
// a placeholder of 0 or about 2 or 4 GiB in the WAV header; those count as no length.
int64_t declaredFrames(const ReadAt &readAt);

}  // namespace mvtool
