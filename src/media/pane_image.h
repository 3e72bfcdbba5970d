#pragma once

// The picture of one video pane: the decode threads convert each decoded I420 picture
// (BT.601, limited range) straight to the pane's current size into a buffer the pane owns,
// and the pane's window paints that buffer 1:1. Also the pane's shared state: its index in
// its layout, its geometry, whether it is shown and whether it is the selected pane.
//
// Pixels are 32 bits, bytes B, G, R, 255 in memory (the window's RGB32 format).
//
// Threads:
// - GUI thread: SetGeometry, SetVisible, SetSelected, SetSurface, ReadFront (painting),
//   RepaintDelivered and NotePainted.
// - Any decode thread: SetPicture, Present, Clear. Several decode threads may draw into the
//   same pane (a stale frame during a layout change); writeMutex_ lets one convert at a time.
// - Double buffering: a writer converts into the back buffer under writeMutex_ and then swaps
//   it with the front buffer under frontMutex_; the painter reads the front buffer under
//   frontMutex_, so it always paints one whole picture. Neither lock is held while taking the
//   other in the opposite order (writeMutex_ -> frontMutex_ only).
// - Repaint requests are coalesced: Present sends one request to the window and sends no
//   other until the window has taken it (RepaintDelivered), however many pictures arrive.
// - The surface pointer is guarded by surfaceMutex_, so a window can go away (SetSurface
//   with null) while decode threads still present.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/layout_geometry.h"

namespace quenmar {

// The window side of a pane.
class PaneSurface {
  public:
    virtual ~PaneSurface() = default;
    // Any thread; must not block. Asks for one repaint on the GUI thread, which calls
    // PaneImage::RepaintDelivered before it repaints.
    virtual void RequestRepaint() = 0;
    // GUI thread.
    virtual void ShowPane(bool visible) = 0;
    virtual void PlacePane(const PaneRect& rect) = 0;
};

// A planar 4:2:0 picture in caller memory.
struct I420View {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    int width = 0;
    int height = 0;
    int strideY = 0;
    int strideUV = 0;
};

// The picture laid out as a decode thread's picture buffer holds it: Y (w x h), then U and V
// (w/2 x h/2 each), strides w and w/2.
I420View PackedI420(const std::uint8_t* picture, int width, int height);

// How a picture reaches the pane's size.
enum class PaneScaling {
    kScaleThenConvert,  // scale the I420 planes to the pane's size, then convert
    kConvertThenScale,  // convert at the picture's size, then scale the 32-bit pixels
};

// Converts `src` to `dstWidth` x `dstHeight` 32-bit pixels at `dst` (stride in bytes), using
// `scratch` for the intermediate picture. Returns false (writing nothing) for an empty or
// invalid size.
bool ConvertI420ToPane(const I420View& src, std::uint8_t* dst, int dstStrideBytes, int dstWidth,
                       int dstHeight, std::vector<std::uint8_t>& scratch,
                       PaneScaling scaling = PaneScaling::kScaleThenConvert);

class PaneImage {
  public:
    // Opaque black in the 32-bit format.
    static constexpr std::uint32_t kBlack = 0xFF000000u;

    PaneImage(int layout, int paneIndex);
    PaneImage(const PaneImage&) = delete;
    PaneImage& operator=(const PaneImage&) = delete;

    int layout() const { return layout_; }
    int paneIndex() const { return paneIndex_; }

    // --- GUI thread ---
    // The window that shows this pane, or null. Waits while a repaint request is being sent.
    void SetSurface(PaneSurface* surface);
    // Places the pane; pictures are converted to its width x height from now on.
    void SetGeometry(const PaneRect& rect);
    PaneRect geometry() const;
    void SetVisible(bool visible);
    // Marks or unmarks the pane as the selected one and presents it.
    void SetSelected(bool selected);
    // Called by the window just before it repaints for a request.
    void RepaintDelivered() { updatePending_.store(false, std::memory_order_release); }
    // Calls f(pixels, width, height, strideBytes) with the front picture, under its lock.
    // width or height is 0 before the first picture.
    template <typename F>
    void ReadFront(F&& f) const {
        std::lock_guard lock(frontMutex_);
        f(front_.pixels.data(), front_.width, front_.height, front_.width * 4);
    }

    // --- any thread ---
    bool visible() const { return visible_.load(std::memory_order_acquire); }
    bool selected() const { return selected_.load(std::memory_order_acquire); }
    // The pane's current size (what a picture is converted to).
    int targetWidth() const;
    int targetHeight() const;
    // Size of the picture last drawn (720 x 576 before the first).
    int picWidth() const { return picWidth_.load(std::memory_order_relaxed); }
    int picHeight() const { return picHeight_.load(std::memory_order_relaxed); }

    // Converts the picture to the pane's size and makes it the front picture. Does nothing
    // and returns false when the pane is hidden or has no area, or the picture is invalid.
    bool SetPicture(const I420View& picture, PaneScaling scaling = PaneScaling::kScaleThenConvert);
    // Asks the window to repaint, unless a request is already pending.
    void Present();
    // Fills both buffers with black.
    void Clear();

    // Statistics for tests and benchmarks: relaxed atomics, readable from any thread, never
    // reset. Times are std::chrono::steady_clock nanoseconds since its epoch, 0 before the
    // event.
    std::uint64_t picturesConverted() const { return converted_.load(std::memory_order_relaxed); }
    std::uint64_t repaintRequests() const { return requests_.load(std::memory_order_relaxed); }
    std::uint64_t picturesPainted() const { return painted_.load(std::memory_order_relaxed); }
    std::int64_t firstPictureNs() const { return firstPictureNs_.load(std::memory_order_relaxed); }
    std::int64_t firstPaintNs() const { return firstPaintNs_.load(std::memory_order_relaxed); }
    // GUI thread: the window painted a picture of this pane (not just its black background).
    void NotePainted();

  private:
    struct Buffer {
        std::vector<std::uint32_t> pixels;
        int width = 0;
        int height = 0;
    };

    const int layout_;
    const int paneIndex_;

    std::atomic<std::uint64_t> target_{0};  // width << 32 | height
    std::atomic<bool> visible_{false};
    std::atomic<bool> selected_{false};
    std::atomic<bool> updatePending_{false};
    std::atomic<int> picWidth_{720};
    std::atomic<int> picHeight_{576};
    std::atomic<std::uint64_t> converted_{0};
    std::atomic<std::uint64_t> requests_{0};
    std::atomic<std::uint64_t> painted_{0};
    std::atomic<std::int64_t> firstPictureNs_{0};
    std::atomic<std::int64_t> firstPaintNs_{0};

    PaneRect geometry_;  // GUI thread only

    std::mutex writeMutex_;
    Buffer back_;                        // guarded by writeMutex_
    std::vector<std::uint8_t> scratch_;  // guarded by writeMutex_

    mutable std::mutex frontMutex_;
    Buffer front_;  // guarded by frontMutex_

    std::mutex surfaceMutex_;
    PaneSurface* surface_ = nullptr;  // guarded by surfaceMutex_
};

// The panes of all six layouts, made once: 1, 4, 9, 16, 8 and 49 panes. The single pane of
// layout 0 starts visible, all others hidden.
class PaneBank {
  public:
    PaneBank();
    PaneBank(const PaneBank&) = delete;
    PaneBank& operator=(const PaneBank&) = delete;

    // Null for an index outside the layout.
    PaneImage* pane(int layout, int index);
    const PaneImage* pane(int layout, int index) const;

  private:
    std::array<std::vector<std::unique_ptr<PaneImage>>, kLayoutCount> panes_;
};

}  // namespace quenmar
