#pragma once

// Turns an encoded file (WAV in all its variants, Ogg Vorbis, MP3, FLAC and
// whatever else libsndfile reads, judged by content, not by name) into a
// PreparedSample at the output rate. Everything slow happens here, at load
// time, so that starting a playback costs nothing. Thread-safe: it touches
// no shared state.

#include "engine/PreparedSample.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zumbo::engine {

// Decodes `length` bytes (0: to the end) of the regular file at `path`
// (the file system's bytes) from `offset`. Anything but a regular file (FIFO, device node,
// directory, or a link to one) is refused before it is opened, so nothing
// can block. Null when the file cannot be loaded.
std::unique_ptr<PreparedSample> decodeFile(const std::string &path, std::uint64_t offset,
                                           std::uint64_t length, std::uint32_t outRate,
                                           std::uint32_t max, std::uint32_t flags);

} // namespace zumbo::engine
