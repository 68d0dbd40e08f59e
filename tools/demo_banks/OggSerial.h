#pragma once

// libvorbis picks an Ogg stream's serial number at random; writing a fixed
// one (and the page checksums it changes) makes rebuilds byte-identical.

#include <cstdint>
#include <filesystem>

namespace zumbo::demo {

// Rewrites every page of the single-stream Ogg file at `path` with
// `serial`; false when the file is not such a stream.
bool fixOggSerial(const std::filesystem::path &path, std::uint32_t serial);

} // namespace zumbo::demo
