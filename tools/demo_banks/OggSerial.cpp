/*
 * Gives the pages of an Ogg file a chosen serial number and recomputes the checksums that depend
 * on it. The whole file is read into memory, walked page by page and changed there; it is written
 * back only once every page has proved well formed, so a refused file stays as it was.
 */
#include "OggSerial.h"

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

namespace zumbo::demo {
namespace fs = std::filesystem;
namespace {

// Ogg's CRC32: polynomial 0x04C11DB7, not reflected, zero start and end.
std::uint32_t oggCrc(const unsigned char *data, std::size_t size)
{
    // Built once, on first use: entry i is the remainder of byte i shifted through the polynomial,
    // top bit first.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) {
                r = (r & 0x80000000U) ? (r << 1) ^ 0x04C11DB7U : (r << 1);
            }
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    }
    return crc;
}

} // namespace

bool fixOggSerial(const fs::path &path, std::uint32_t serial)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    in.close();
    std::size_t pos = 0;
    while (pos + 27 <= bytes.size()) {
        if (std::memcmp(&bytes[pos], "OggS", 4) != 0) {
            return false;
        }
        // Byte 26 counts the segments; that many length bytes follow the 27-byte fixed header.
        const std::size_t segments = bytes[pos + 26];
        if (pos + 27 + segments > bytes.size()) {
            return false;
        }
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) {
            // The lengths add up to the body: 255, 255 and 10 make 520, so that page takes 27 + 3
            // + 520 = 550 bytes.
            body += bytes[pos + 27 + i];
        }
        const std::size_t size = 27 + segments + body;
        if (pos + size > bytes.size()) {
            return false;
        }
        // The serial sits at offset 14, low byte first. The checksum at 22 must be zero while the
        // sum is taken over the page.
        for (int i = 0; i < 4; ++i) {
            bytes[pos + 14 + static_cast<std::size_t>(i)] =
                static_cast<unsigned char>(serial >> (8 * i));
            bytes[pos + 22 + static_cast<std::size_t>(i)] = 0;
        }
        const std::uint32_t crc = oggCrc(&bytes[pos], size);
        for (int i = 0; i < 4; ++i) {
            bytes[pos + 22 + static_cast<std::size_t>(i)] =
                static_cast<unsigned char>(crc >> (8 * i));
        }
        pos += size;
    }
    // Fewer than 27 bytes left over are no page, so the file is refused.
    if (pos != bytes.size()) {
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace zumbo::demo
