// The blur kernel of the render targets (the drawing itself is checked by
// the glow test of the running frame, test_dapplication).
#include "srendertarget.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(BlurKernel, TapCountsWeightsAndSum)
{
    struct Case {
        float radius, strength;
        int taps, nonZero;
    } cases[] = {
        {12.0f, 1.4f, 16, 12},  // the glow: 16 taps, the last four zero
        {8.0f, 1.0f, 8, 8},     // no filler
        {9.5f, 2.0f, 16, 10},
        {1.0f, 1.0f, 8, 1},     // the formula would divide by zero
        {0.0f, 1.0f, 8, 1},
        {500.0f, 1.0f, BLUR_MAX_TAPS, BLUR_MAX_TAPS},
    };
    for (const Case& c : cases) {
        float w[BLUR_MAX_TAPS];
        int n = BlurWeights(c.radius, c.strength, w);
        EXPECT_EQ(n, c.taps) << c.radius;
        int nonZero = 0;
        float symmetric = 0;
        for (int i = 0; i < n; i++) {
            ASSERT_TRUE(std::isfinite(w[i])) << c.radius << " tap " << i;
            nonZero += w[i] != 0.0f ? 1 : 0;
            symmetric += 2 * w[i];  // w0 is used twice too (halved)
            if (i > 1 && w[i] != 0.0f)
                EXPECT_LT(w[i], w[i - 1]) << c.radius << " tap " << i;
        }
        EXPECT_EQ(nonZero, c.nonZero) << c.radius;
        EXPECT_NEAR(symmetric, c.strength, 1e-5f) << c.radius;
    }
    float w[BLUR_MAX_TAPS];
    BlurWeights(12.0f, 1.4f, w);
    // w0 is halved before scaling: w0 / w1 = 0.5 / exp(-(1.5 / 11)^2).
    EXPECT_NEAR(w[0] / w[1], 0.5f / std::exp(-(1.5f / 11.0f) * (1.5f / 11.0f)), 1e-5f);
}

} // namespace
