// Raw frames and the host's pixels: every byte lands in its channel, for frame widths that exercise
// the four-pixel steps and the pixels left over, with rows padded in the world.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "scene/layers.h"

namespace tessel::scene {
namespace {

TEST(SceneRawFrames, ChannelsKeepTheirPlaceBothWays) {
    for (const int32_t width : {1, 3, 4, 5, 8, 13}) {
        const int32_t height = 3;
        std::vector<uint8_t> raw(RawFrameBytes(width, height, false));
        for (size_t k = 0; k < raw.size(); ++k) raw[k] = uint8_t(k * 7 + 1); // every byte distinct
        host::World world = WorldFromRaw(raw.data(), width, height, false);
        host::World filled(width, height, false);
        Raw8IntoWorld(raw.data(), filled);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* rgba = raw.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
                for (const host::World* w : {&world, &filled}) {
                    const PF_Pixel8 p = w->Get8(x, y);
                    EXPECT_EQ((std::array<int, 4>{p.red, p.green, p.blue, p.alpha}),
                              (std::array<int, 4>{rgba[0], rgba[1], rgba[2], rgba[3]}))
                        << "width " << width << " at " << x << "," << y;
                }
            }
        }
        RawFrame back;
        RawFromWorld(world, back);
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), raw) << "width " << width;
        std::vector<uint8_t> back8(raw.size());
        Raw8FromWorld(filled, back8.data());
        EXPECT_EQ(back8, raw) << "width " << width;
        EXPECT_TRUE(world.PaddingIntact()) << "width " << width;
        EXPECT_TRUE(filled.PaddingIntact()) << "width " << width;
    }
}

} // namespace
} // namespace tessel::scene
