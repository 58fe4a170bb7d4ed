// The draw order of a large cloud: a permutation (the full frame draws every point exactly
// once) whose prefixes are even samples (a frame while the camera moves shows all of the cloud).
#include "view/scene/DrawOrder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DrawOrderTest, EveryPointIsDrawnOnce)
{
    // Small sizes, primes, powers of two and sizes whose golden-ratio step shares a factor.
    for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 10u, 64u, 97u, 100u, 1000u, 4096u, 65537u, 1000000u}) {
        const scene::DrawOrder order(n);
        std::vector<char> seen(n, 0);
        std::size_t i = order.At(0);
        for (std::size_t j = 0; j < n; ++j, i = order.Next(i)) {
            ASSERT_EQ(i, order.At(j)) << "n " << n << " position " << j;
            ASSERT_LT(i, n);
            ASSERT_FALSE(seen[i]) << "n " << n << ": point " << i << " drawn twice";
            seen[i] = 1;
        }
    }
}

TEST(DrawOrderTest, EveryPrefixSpreadsOverTheWholeCloud)
{
    // The points of one stretch of the cloud are stored together: a prefix must take from every
    // stretch in proportion, not from the first ones only.
    const std::size_t n = 20000003;
    const scene::DrawOrder order(n);
    for (std::size_t k : {1000u, 200000u, 1000000u}) {
        const std::size_t stretches = 100;
        std::vector<std::size_t> taken(stretches, 0);
        for (std::size_t j = 0; j < k; ++j)
            ++taken[order.At(j) * stretches / n];
        const double expected = static_cast<double>(k) / stretches;
        for (std::size_t s = 0; s < stretches; ++s)
            EXPECT_NEAR(static_cast<double>(taken[s]), expected, expected * 0.05 + 2) << "prefix " << k << ", stretch " << s;
    }
}

}  // namespace
