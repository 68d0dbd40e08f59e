#include "engine/ContainerSniff.h"

#include <cstdint>
#include <cstring>

namespace zumbo::engine {

namespace {

bool isMpegFrameHeader(const unsigned char *h)
{
    return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 // frame sync
           && ((h[1] >> 3) & 3) != 1             // version: not reserved
           && ((h[1] >> 1) & 3) != 0             // layer: not reserved
           && (h[2] >> 4) != 15                  // bitrate: not the bad index
           && ((h[2] >> 2) & 3) != 3;            // sample rate: not reserved
}

// The containers libsndfile names from their first twelve bytes, before it
// would start guessing. Anything else makes it look for a Mac resource fork
// next to the file (for a stream without a name: "._" and ".AppleDouble/" in
// the working directory) with a blocking open, which a FIFO of that name
// hangs for good; a bare MPEG stream is only recognised after that probe.
bool isMarkedContainer(const unsigned char *b)
{
    auto at = [b](int offset, const char *tag) { return std::memcmp(b + offset, tag, 4) == 0; };
    if ((at(0, "RIFF") || at(0, "RIFX") || at(0, "RF64")) && at(8, "WAVE")) {
        return true; // WAV in every variant
    }
    if (at(0, "FORM")) {
        return at(8, "AIFF") || at(8, "AIFC") || at(8, "8SVX") || at(8, "16SV");
    }
    if (at(0, "caff") && at(8, "desc")) {
        return true; // CAF
    }
    if (at(0, "Crea") && at(4, "tive")) {
        return true; // VOC
    }
    if (at(0, "ALaw") && at(4, "Soun") && at(8, "dFil")) {
        return true; // WVE
    }
    if (at(0, "Exte") && at(4, "nded") && at(8, " Ins")) {
        return true; // XI
    }
    if (at(0, "MATL") && at(4, "AB 5")) {
        return true; // MAT5
    }
    static constexpr const char *kLeading[] = {"OggS", "fLaC", "riff" /* W64 */, ".snd",
                                               "dns.", "NIST", "fap ",           " paf",
                                               "PVF1", "2BIT" /* AVR */};
    for (const char *tag : kLeading) {
        if (at(0, tag)) {
            return true;
        }
    }
    return false;
}

} // namespace

Container identify(ByteWindow &w)
{
    unsigned char head[12] = {};
    for (;;) {
        if (!w.readAt(0, head, sizeof head)) {
            return Container::Unknown; // too short for any container we read
        }
        if (std::memcmp(head, "ID3", 3) != 0) {
            break;
        }
        const unsigned char *size = head + 6;
        if (head[3] == 0xFF || head[4] == 0xFF || (size[0] | size[1] | size[2] | size[3]) & 0x80) {
            return Container::Unknown;
        }
        const std::int64_t skip = 10 +
                                  (std::int64_t{size[0]} << 21 | std::int64_t{size[1]} << 14 |
                                   std::int64_t{size[2]} << 7 | std::int64_t{size[3]}) +
                                  ((head[5] & 0x10) != 0 ? 10 : 0); // footer
        if (skip >= w.size()) {
            return Container::Unknown;
        }
        w.skip(skip);
    }
    if (isMarkedContainer(head)) {
        return Container::Marked;
    }
    if (isMpegFrameHeader(head)) {
        return Container::Mpeg;
    }
    return Container::Unknown;
}

} // namespace zumbo::engine
