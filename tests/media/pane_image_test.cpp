/*
 * Tests the conversion of I420 pictures into 32-bit pane pixels, and PaneImage, which holds one
 * pane's converted picture for a painter. Geometry and visibility reach the attached PaneSurface.
 * SetPicture converts only for a visible pane of non-zero size. Present asks the surface for a
 * repaint, but only once until RepaintDelivered says the window took it. ReadFront hands the
 * painter the current picture while decode threads keep writing. PaneBank's layouts and their
 * starting visibility are checked at the end.
 */
#include "media/pane_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace quenmar {
namespace {

struct Rgb {
    int r, g, b;
};

// The pixel is laid out as alpha, red, green, blue from the high byte down. For example,
// 0xFFFF0000 gives {255, 0, 0}. Alpha is checked apart from this.
Rgb RgbOfPixel(std::uint32_t p) {
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
            static_cast<int>(p & 0xFF)};
}

// A solid I420 picture.
std::vector<std::uint8_t> Solid(int w, int h, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
    // I420 holds a full luma plane, then U and V planes of a quarter size each. For 176x144 that
    // is 25344 + 6336 + 6336 = 38016 bytes. The offsets assume even sizes.
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * 3 / 2);
    std::fill(p.begin(), p.begin() + w * h, y);
    std::fill(p.begin() + w * h, p.begin() + w * h * 5 / 4, u);
    std::fill(p.begin() + w * h * 5 / 4, p.end(), v);
    return p;
}

// Each channel may be off by `tolerance` on its own, so rounding in either scaling order does not
// fail a case.
void ExpectNear(Rgb got, Rgb want, int tolerance, const char* what) {
    EXPECT_LE(std::abs(got.r - want.r), tolerance) << what << " r " << got.r;
    EXPECT_LE(std::abs(got.g - want.g), tolerance) << what << " g " << got.g;
    EXPECT_LE(std::abs(got.b - want.b), tolerance) << what << " b " << got.b;
}

struct ColourCase {
    std::uint8_t y, u, v;
    Rgb rgb;  // BT.601, limited range
    const char* name;
};

// Each solid colour is converted at three pane sizes and with both orders of scaling and
// conversion. The first, middle and last pixels must be within 6 of the expected colour, with
// alpha fully opaque.
TEST(ConvertTest, Bt601LimitedRangeAtAnySizeAndBothScalings) {
    const ColourCase cases[] = {
        {16, 128, 128, {0, 0, 0}, "black"},  {235, 128, 128, {255, 255, 255}, "white"},
        {81, 90, 240, {255, 0, 0}, "red"},   {145, 54, 34, {0, 255, 0}, "green"},
        {41, 240, 110, {0, 0, 255}, "blue"}, {126, 128, 128, {128, 128, 128}, "grey"},
    };
    // Same size, a 16-pane cell (odd width), a single pane (scaled up a little).
    const std::pair<int, int> sizes[] = {{176, 144}, {203, 133}, {614, 435}};
    for (const ColourCase& c : cases) {
        const auto picture = Solid(176, 144, c.y, c.u, c.v);
        for (auto [w, h] : sizes) {
            for (PaneScaling scaling :
                 {PaneScaling::kScaleThenConvert, PaneScaling::kConvertThenScale}) {
                // The stride is exactly w * 4 bytes, so rows are packed with no padding.
                std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0);
                std::vector<std::uint8_t> scratch;
                ASSERT_TRUE(ConvertI420ToPane(PackedI420(picture.data(), 176, 144),
                                              reinterpret_cast<std::uint8_t*>(out.data()), w * 4, w,
                                              h, scratch, scaling));
                for (std::size_t i : {std::size_t{0}, out.size() / 2, out.size() - 1}) {
                    ExpectNear(RgbOfPixel(out[i]), c.rgb, 6, c.name);
                    // The top byte is 0xFF at every sampled point, whatever the colour.
                    EXPECT_EQ(out[i] >> 24, 0xFFu);
                }
            }
        }
    }
}

// A 704x480 red picture is reduced to sizes down to 1x1. One extra pixel, preset to 0x12345678,
// stands after the w*h pixels; if it changes, the converter wrote past the pane.
TEST(ConvertTest, LargeReductionsOfAFullPictureKeepTheColour) {
    const auto red = Solid(704, 480, 81, 90, 240);
    // A 16-pane cell, a 49-pane cell, exactly a quarter, a large pane, and odd sizes.
    const std::pair<int, int> sizes[] = {{203, 133}, {100, 69}, {176, 120},
                                         {614, 435}, {7, 5},    {1, 1}};
    for (auto [w, h] : sizes) {
        std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h + 1, 0x12345678u);
        std::vector<std::uint8_t> scratch;
        ASSERT_TRUE(ConvertI420ToPane(PackedI420(red.data(), 704, 480),
                                      reinterpret_cast<std::uint8_t*>(out.data()), w * 4, w, h,
                                      scratch));
        // Samples every 97th pixel, and the last real pixel where i + 2 equals the size, which
        // leaves out the guard pixel.
        for (std::size_t i = 0; i + 1 < out.size(); ++i) {
            if (i % 97 == 0 || i + 2 == out.size())
                ExpectNear(RgbOfPixel(out[i]), {255, 0, 0}, 6, "red");
        }
        EXPECT_EQ(out.back(), 0x12345678u) << "written past " << w << "x" << h;
    }
}

// Three calls are refused: a height of 0, a stride of 16 bytes for 8 pixels that need 32, and a
// source width of 0. Each must return false, and all 64 preset pixels must still hold 7.
TEST(ConvertTest, InvalidSizesWriteNothing) {
    const auto picture = Solid(16, 16, 81, 90, 240);
    std::vector<std::uint32_t> out(64, 7);
    std::vector<std::uint8_t> scratch;
    const I420View src = PackedI420(picture.data(), 16, 16);
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    EXPECT_FALSE(ConvertI420ToPane(src, dst, 32, 8, 0, scratch));
    EXPECT_FALSE(ConvertI420ToPane(src, dst, 16, 8, 8, scratch));  // stride too small
    I420View empty = src;
    empty.width = 0;
    EXPECT_FALSE(ConvertI420ToPane(empty, dst, 32, 8, 8, scratch));
    for (std::uint32_t p : out)
        EXPECT_EQ(p, 7u);
}

// Records what the pane tells its window. `requests` is atomic because Present is called from the
// writer threads in the concurrency test.
class CountingSurface : public PaneSurface {
  public:
    void RequestRepaint() override { requests.fetch_add(1); }
    void ShowPane(bool visible) override { shown = visible; }
    void PlacePane(const PaneRect& rect) override { placed = rect; }
    std::atomic<int> requests{0};
    bool shown = false;
    PaneRect placed;
};

class PaneImageTest : public ::testing::Test {
  protected:
    // The surface is attached first, so the geometry and the visibility set next are both passed
    // on to it. The pane covers 64x48 pixels.
    PaneImageTest() {
        pane_.SetSurface(&surface_);
        pane_.SetGeometry({10, 20, 64, 48, 64, 48});
        pane_.SetVisible(true);
    }
    ~PaneImageTest() override { pane_.SetSurface(nullptr); }

    // Reads one pixel of the picture the painter would see. When the pane holds no picture (width
    // or height 0), only the sizes are reported and 0 is returned.
    std::uint32_t FrontPixel(int index, int* width = nullptr, int* height = nullptr) {
        std::uint32_t pixel = 0;
        pane_.ReadFront([&](const std::uint32_t* px, int w, int h, int) {
            if (width) *width = w;
            if (height) *height = h;
            if (w > 0 && h > 0) pixel = px[index];
        });
        return pixel;
    }

    CountingSurface surface_;
    // The pane is index 1 of the four-pane layout.
    PaneImage pane_{kSplit4, 1};
};

TEST_F(PaneImageTest, GeometryAndVisibilityReachTheWindow) {
    EXPECT_EQ(surface_.placed, (PaneRect{10, 20, 64, 48, 64, 48}));
    EXPECT_TRUE(surface_.shown);
    EXPECT_EQ(pane_.targetWidth(), 64);
    EXPECT_EQ(pane_.targetHeight(), 48);
}

TEST_F(PaneImageTest, APictureIsConvertedToThePanesSize) {
    const auto red = Solid(176, 144, 81, 90, 240);
    ASSERT_TRUE(pane_.SetPicture(PackedI420(red.data(), 176, 144)));
    int w = 0, h = 0;
    // Pixel 64 * 24 + 32 is row 24, column 32, the middle of the 64x48 pane. The 176x144 source
    // was scaled down to the pane's size.
    ExpectNear(RgbOfPixel(FrontPixel(64 * 24 + 32, &w, &h)), {255, 0, 0}, 6, "red");
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(pane_.picWidth(), 176);
    EXPECT_EQ(pane_.picturesConverted(), 1u);

    // Clear leaves a black picture in front, not an empty one.
    pane_.Clear();
    EXPECT_EQ(FrontPixel(0), PaneImage::kBlack);
}

// A hidden pane and a zero-width pane both refuse the picture without converting it. The count
// stays 0, and the painter sees width 0.
TEST_F(PaneImageTest, HiddenOrEmptyPanesDoNoWork) {
    const auto red = Solid(176, 144, 81, 90, 240);
    pane_.SetVisible(false);
    EXPECT_FALSE(pane_.SetPicture(PackedI420(red.data(), 176, 144)));
    pane_.SetVisible(true);
    pane_.SetGeometry({0, 0, 0, 10, 0, 0});
    EXPECT_FALSE(pane_.SetPicture(PackedI420(red.data(), 176, 144)));
    EXPECT_EQ(pane_.picturesConverted(), 0u);
    int w = -1;
    FrontPixel(0, &w);
    EXPECT_EQ(w, 0);
}

// A hundred Presents cause one request until RepaintDelivered. After that, two more Presents add
// exactly one request, so the pane counts 2.
TEST_F(PaneImageTest, RepaintRequestsAreCoalescedUntilTheWindowTakesOne) {
    for (int i = 0; i < 100; ++i)
        pane_.Present();
    EXPECT_EQ(surface_.requests.load(), 1);
    pane_.RepaintDelivered();
    pane_.Present();
    pane_.Present();
    EXPECT_EQ(surface_.requests.load(), 2);
    EXPECT_EQ(pane_.repaintRequests(), 2u);
}

// A Present without a surface leaves no request pending. The first Present after reattaching must
// therefore still reach the window.
TEST_F(PaneImageTest, WithoutAWindowPresentIsANoOp) {
    pane_.SetSurface(nullptr);
    pane_.Present();
    pane_.SetSurface(&surface_);
    pane_.Present();
    EXPECT_EQ(surface_.requests.load(), 1);
}

// Two decode threads draw solid pictures of different colours into one pane while the
// painter reads it: every picture it sees is whole, one colour from corner to corner.
TEST_F(PaneImageTest, ThePainterAlwaysSeesOneWholePicture) {
    // Red and blue differ in every channel, so a picture mixing the two fails the
    // corner-and-middle check.
    const auto red = Solid(176, 144, 81, 90, 240);
    const auto blue = Solid(176, 144, 41, 240, 110);
    std::atomic<bool> stop{false};
    auto writer = [&](const std::vector<std::uint8_t>& picture) {
        while (!stop.load()) {
            pane_.SetPicture(PackedI420(picture.data(), 176, 144));
            pane_.Present();
        }
    };
    std::thread a(writer, std::cref(red));
    std::thread b(writer, std::cref(blue));
    int torn = 0, seen = 0;
    // Bounded so a broken writer cannot hang the test; normally 400 pictures come quickly.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; seen < 400 && std::chrono::steady_clock::now() < giveUp; ++i) {
        pane_.ReadFront([&](const std::uint32_t* px, int w, int h, int) {
            if (w == 0) return;
            ++seen;
            // The first, middle and last pixels must agree; a picture half written by the other
            // thread would differ.
            if (px[0] != px[w * h - 1] || px[0] != px[(w * h) / 2]) ++torn;
        });
        // Taking the repaint lets the writers' next Present ask again, as a window would.
        pane_.RepaintDelivered();
        if (seen == 200) pane_.SetGeometry({0, 0, 50, 30, 50, 30});  // a resize on the way
    }
    stop.store(true);
    a.join();
    b.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(seen, 0);
}

// The six layouts hold 1, 4, 9, 16, 8 and 49 panes, and each pane knows its index. Only the
// single-pane layout starts visible. Asking past the count, or for a layout outside 0..5, gives
// null.
TEST(PaneBankTest, SixLayoutsOnlyTheSinglePaneStartsVisible) {
    PaneBank bank;
    const int counts[] = {1, 4, 9, 16, 8, 49};
    for (int layout = 0; layout < kLayoutCount; ++layout) {
        for (int i = 0; i < counts[layout]; ++i) {
            ASSERT_NE(bank.pane(layout, i), nullptr);
            EXPECT_EQ(bank.pane(layout, i)->paneIndex(), i);
            EXPECT_EQ(bank.pane(layout, i)->visible(), layout == kSplit1);
        }
        EXPECT_EQ(bank.pane(layout, counts[layout]), nullptr);
    }
    EXPECT_EQ(bank.pane(-1, 0), nullptr);
    EXPECT_EQ(bank.pane(6, 0), nullptr);
}

}  // namespace
}  // namespace quenmar
