// libFuzzer target: the bytes of one sample file through the engine's whole
// loading path. Aborts (a finding) on any sanitizer report, on output that
// is not finite or leaves -1..1, and on a voice that outlives its freed
// sample.

#include "fuzz/LoadPath.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static zumbo::fuzz::LoadPath path;
    const zumbo::fuzz::LoadOutcome outcome = path.run(data, size);
    if (!outcome.soundOk) {
        std::fprintf(stderr, "rendered output was not finite or left -1..1\n");
        std::abort();
    }
    if (!outcome.silentWhenFreed) {
        std::fprintf(stderr, "a freed sample still sounded\n");
        std::abort();
    }
    return 0;
}
