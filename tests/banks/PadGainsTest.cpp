#include "banks/PadGains.h"

#include <cmath>
#include <gtest/gtest.h>

namespace zumbo::banks::test {
namespace {

using engine::kSilentLufs;
using engine::Loudness;

double db(float gain)
{
    return 20.0 * std::log10(static_cast<double>(gain));
}

struct GainCase
{
    const char *name;
    std::vector<Loudness> pads;
    std::vector<double> expectedDb; // per pad
};

// The gains in dB to 0.01 dB; and whatever the case, no pad ends more than
// 3 LU above the median, and none is raised by more than 6 dB.
TEST(PadGains, BringEachPadToTheMedianWithinTheirLimits)
{
    const GainCase cases[] = {
        // One pad 20 dB hotter than four at -30 LUFS: it alone is cut, by 20 dB.
        {"one_hot_pad",
         {{-30, 0.1f}, {-30, 0.1f}, {-10, 0.9f}, {-30, 0.1f}, {-30, 0.1f}},
         {0, 0, -20, 0, 0}},
        // A pad 20 dB quieter is raised by 6 dB only.
        {"one_quiet_pad", {{-20, 0.3f}, {-20, 0.3f}, {-40, 0.01f}}, {0, 0, 6}},
        // Raised no further than its peak allows: 0.7 leaves 3.1 dB.
        {"quiet_pad_near_full_scale", {{-20, 0.3f}, {-20, 0.3f}, {-25, 0.7f}}, {0, 0, 3.098}},
        {"quiet_pad_at_full_scale", {{-20, 0.3f}, {-20, 0.3f}, {-25, 1.0f}}, {0, 0, 0}},
        // Even count: the median lies between the middle two (-22 and -18).
        {"even_count", {{-24, 0.2f}, {-22, 0.2f}, {-18, 0.2f}, {-10, 0.5f}}, {4, 2, -2, -10}},
        // Silent pads keep 1 and do not pull the median down.
        {"silent_pads_ignored",
         {{kSilentLufs, 0.0f}, {-12, 0.5f}, {kSilentLufs, 0.0f}, {-18, 0.3f}, {-15, 0.4f}},
         {0, -3, 0, 3, 0}},
        {"all_silent", {{kSilentLufs, 0.0f}, {kSilentLufs, 0.0f}}, {0, 0}},
        {"single_pad", {{-3, 1.0f}}, {0}},
    };
    for (const GainCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> gains = matchedPadGains(c.pads);
        ASSERT_EQ(gains.size(), c.pads.size());
        const double median = medianLoudness(c.pads);
        for (std::size_t i = 0; i < gains.size(); ++i) {
            EXPECT_NEAR(db(gains[i]), c.expectedDb[i], 0.01) << "pad " << i;
            EXPECT_LE(db(gains[i]), kMaxRaiseDb + 1e-6) << "pad " << i;
            if (std::isfinite(c.pads[i].lufs)) {
                EXPECT_LE(c.pads[i].lufs + db(gains[i]), median + 3.0) << "pad " << i;
            }
        }
    }
}

} // namespace
} // namespace zumbo::banks::test
