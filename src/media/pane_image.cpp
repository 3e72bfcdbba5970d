/*
 * Turns decoded I420 pictures into 32-bit pixels at a pane's current size and hands them to the
 * pane's window. ConvertI420ToPane either scales the planes first or scales after conversion;
 * PaneImage::SetPicture runs it into the back buffer under writeMutex_ and swaps that buffer to
 * the front under frontMutex_, and Present then asks the surface for a repaint unless one is
 * pending. PaneBank builds every layout's panes once and keeps them for its lifetime.
 */
#include "media/pane_image.h"

#include <libyuv.h>

#include <algorithm>
#include <chrono>

namespace quenmar {

// For 720 x 576 the luma plane is 414720 bytes, so U starts there and V 103680 bytes later.
I420View PackedI420(const std::uint8_t* picture, int width, int height) {
    I420View v;
    const std::size_t lumaSize = static_cast<std::size_t>(width) * height;
    v.y = picture;
    v.u = picture + lumaSize;
    v.v = picture + lumaSize + lumaSize / 4;
    v.width = width;
    v.height = height;
    v.strideY = width;
    v.strideUV = width / 2;
    return v;
}

namespace {

std::int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Stores the current time into `cell` the first time only; cheap once set.
void StampFirst(std::atomic<std::int64_t>& cell) {
    // Zero means unset; once a time is stored the load returns early, and among threads racing on
    // an unset cell compare_exchange lets just the first store its time.
    if (cell.load(std::memory_order_relaxed) != 0) return;
    std::int64_t unset = 0;
    cell.compare_exchange_strong(unset, SteadyNowNs(), std::memory_order_relaxed);
}

std::size_t I420Bytes(int width, int height) {
    // Chroma sizes round up, so odd sizes fit: 5 x 3 needs 15 luma bytes and two 3 x 2 planes, 27
    // in all.
    const std::size_t half = static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2);
    return static_cast<std::size_t>(width) * height + 2 * half;
}

// An I420 picture of width x height laid out packed at `bytes`.
I420View PackedAt(std::uint8_t* bytes, int width, int height) {
    I420View v;
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    const std::size_t chroma = static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2);
    v.y = bytes;
    v.u = bytes + luma;
    v.v = bytes + luma + chroma;
    v.width = width;
    v.height = height;
    v.strideY = width;
    v.strideUV = (width + 1) / 2;
    return v;
}

bool ScaleI420(const I420View& s, const I420View& d, libyuv::FilterMode filter) {
    // The const_cast is needed because I420View holds only const pointers; the destinations passed
    // here are views into scratch.
    return libyuv::I420Scale(s.y, s.strideY, s.u, s.strideUV, s.v, s.strideUV, s.width, s.height,
                             const_cast<std::uint8_t*>(d.y), d.strideY,
                             const_cast<std::uint8_t*>(d.u), d.strideUV,
                             const_cast<std::uint8_t*>(d.v), d.strideUV, d.width, d.height,
                             filter) == 0;
}

}  // namespace

bool ConvertI420ToPane(const I420View& src, std::uint8_t* dst, int dstStrideBytes, int dstWidth,
                       int dstHeight, std::vector<std::uint8_t>& scratch, PaneScaling scaling) {
    if (src.y == nullptr || src.u == nullptr || src.v == nullptr || dst == nullptr) return false;
    if (src.width <= 0 || src.height <= 0 || dstWidth <= 0 || dstHeight <= 0) return false;
    if (dstStrideBytes < dstWidth * 4) return false;

    if (dstWidth == src.width && dstHeight == src.height) {
        return libyuv::I420ToARGB(src.y, src.strideY, src.u, src.strideUV, src.v, src.strideUV, dst,
                                  dstStrideBytes, dstWidth, dstHeight) == 0;
    }
    if (scaling == PaneScaling::kScaleThenConvert) {
        // Large reductions are halved with a box filter first (exact halving is libyuv's fast
        // path), and a bilinear step does the rest: close to a box filter's quality at under
        // half its cost. Two scratch areas take the halved pictures in turn, a third the
        // pane-sized picture.
        const bool halves = src.width >= 2 * dstWidth && src.height >= 2 * dstHeight;
        // The first half is the largest, so two areas of its size hold every later half.
        const std::size_t halfBytes = halves ? I420Bytes(src.width / 2, src.height / 2) : 0;
        scratch.resize(2 * halfBytes + I420Bytes(dstWidth, dstHeight));
        I420View current = src;
        // Example: 1920 x 1080 to a 400 x 225 pane halves to 960 x 540 in area 0, then 480 x 270
        // in area 1, and stops because 480 < 800; the bilinear step then makes 400 x 225.
        // Alternating areas keeps each step's source and destination apart, and an odd dimension
        // ends the halving.
        for (int turn = 0; current.width >= 2 * dstWidth && current.height >= 2 * dstHeight &&
                           current.width % 2 == 0 && current.height % 2 == 0;
             ++turn) {
            const I420View half = PackedAt(scratch.data() + (turn % 2) * halfBytes,
                                           current.width / 2, current.height / 2);
            if (!ScaleI420(current, half, libyuv::kFilterBox)) return false;
            current = half;
        }
        const I420View sized = PackedAt(scratch.data() + 2 * halfBytes, dstWidth, dstHeight);
        // When halving lands exactly on the pane size the bilinear step is skipped.
        if (current.width != dstWidth || current.height != dstHeight) {
            if (!ScaleI420(current, sized, libyuv::kFilterBilinear)) return false;
            current = sized;
        }
        return libyuv::I420ToARGB(current.y, current.strideY, current.u, current.strideUV,
                                  current.v, current.strideUV, dst, dstStrideBytes, dstWidth,
                                  dstHeight) == 0;
    }
    // Convert-then-scale: the whole picture is converted at its own size into scratch, then
    // box-scaled into dst.
    scratch.resize(static_cast<std::size_t>(src.width) * src.height * 4);
    if (libyuv::I420ToARGB(src.y, src.strideY, src.u, src.strideUV, src.v, src.strideUV,
                           scratch.data(), src.width * 4, src.width, src.height) != 0) {
        return false;
    }
    if (libyuv::ARGBScale(scratch.data(), src.width * 4, src.width, src.height, dst, dstStrideBytes,
                          dstWidth, dstHeight, libyuv::kFilterBox) != 0) {
        return false;
    }
    // The box filter rounds the opaque alpha down a little; the pane's format wants 255.
    for (int y = 0; y < dstHeight; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * dstStrideBytes);
        for (int x = 0; x < dstWidth; ++x)
            row[x] |= 0xFF000000u;
    }
    return true;
}

PaneImage::PaneImage(int layout, int paneIndex) : layout_(layout), paneIndex_(paneIndex) {}

void PaneImage::SetSurface(PaneSurface* surface) {
    std::lock_guard lock(surfaceMutex_);
    surface_ = surface;
    // A request pending for the previous window may never be delivered, so the flag is reset to
    // let Present ask the new one.
    updatePending_.store(false, std::memory_order_release);
}

void PaneImage::SetGeometry(const PaneRect& rect) {
    geometry_ = rect;
    // Negative sizes become 0, and width and height share one atomic so a decode thread never
    // pairs the old width with the new height.
    const std::uint64_t w = static_cast<std::uint32_t>(std::max(0, rect.width));
    const std::uint64_t h = static_cast<std::uint32_t>(std::max(0, rect.height));
    target_.store(w << 32 | h, std::memory_order_release);
    std::lock_guard lock(surfaceMutex_);
    if (surface_ != nullptr) surface_->PlacePane(rect);
}

PaneRect PaneImage::geometry() const {
    return geometry_;
}

void PaneImage::SetVisible(bool visible) {
    visible_.store(visible, std::memory_order_release);
    std::lock_guard lock(surfaceMutex_);
    if (surface_ != nullptr) surface_->ShowPane(visible);
}

void PaneImage::SetSelected(bool selected) {
    selected_.store(selected, std::memory_order_release);
    Present();
}

int PaneImage::targetWidth() const {
    return static_cast<int>(target_.load(std::memory_order_acquire) >> 32);
}

int PaneImage::targetHeight() const {
    return static_cast<int>(target_.load(std::memory_order_acquire) & 0xFFFFFFFFu);
}

bool PaneImage::SetPicture(const I420View& picture, PaneScaling scaling) {
    if (!visible()) return false;
    // The target is read once, so the whole conversion uses one size even if SetGeometry runs
    // meanwhile.
    const std::uint64_t target = target_.load(std::memory_order_acquire);
    const int width = static_cast<int>(target >> 32);
    const int height = static_cast<int>(target & 0xFFFFFFFFu);
    if (width <= 0 || height <= 0) return false;

    std::lock_guard write(writeMutex_);
    // A resize reallocates the back buffer and fills it with black; after a swap the back buffer
    // may hold the older size, which this catches.
    if (back_.width != width || back_.height != height) {
        back_.pixels.assign(static_cast<std::size_t>(width) * height, kBlack);
        back_.width = width;
        back_.height = height;
    }
    // On failure nothing is swapped and the front picture stays as it was.
    if (!ConvertI420ToPane(picture, reinterpret_cast<std::uint8_t*>(back_.pixels.data()), width * 4,
                           width, height, scratch_, scaling)) {
        return false;
    }
    picWidth_.store(picture.width, std::memory_order_relaxed);
    picHeight_.store(picture.height, std::memory_order_relaxed);
    {
        std::lock_guard front(frontMutex_);
        // Swapping exchanges the vectors' storage, so the painter sees one whole picture and the
        // old front becomes the next back buffer.
        std::swap(front_, back_);
    }
    converted_.fetch_add(1, std::memory_order_relaxed);
    StampFirst(firstPictureNs_);
    return true;
}

void PaneImage::NotePainted() {
    painted_.fetch_add(1, std::memory_order_relaxed);
    StampFirst(firstPaintNs_);
}

void PaneImage::Present() {
    // exchange returns the previous flag: true means a request is already out, and this call adds
    // nothing until RepaintDelivered clears it.
    if (updatePending_.exchange(true, std::memory_order_acq_rel)) return;
    std::lock_guard lock(surfaceMutex_);
    if (surface_ == nullptr) {
        // With no window the flag is dropped again, so a later Present can still ask once a
        // surface is set.
        updatePending_.store(false, std::memory_order_release);
        return;
    }
    requests_.fetch_add(1, std::memory_order_relaxed);
    surface_->RequestRepaint();
}

void PaneImage::Clear() {
    // Same lock order as SetPicture, writeMutex_ then frontMutex_, so the two cannot wait on each
    // other.
    std::lock_guard write(writeMutex_);
    std::fill(back_.pixels.begin(), back_.pixels.end(), kBlack);
    std::lock_guard front(frontMutex_);
    std::fill(front_.pixels.begin(), front_.pixels.end(), kBlack);
}

PaneBank::PaneBank() {
    for (int layout = 0; layout < kLayoutCount; ++layout) {
        auto& panes = panes_[static_cast<std::size_t>(layout)];
        for (int i = 0; i < PanesIn(layout); ++i)
            panes.push_back(std::make_unique<PaneImage>(layout, i));
    }
    panes_[kSplit1][0]->SetVisible(true);
}

PaneImage* PaneBank::pane(int layout, int index) {
    if (index < 0 || index >= PanesIn(layout)) return nullptr;
    return panes_[static_cast<std::size_t>(layout)][static_cast<std::size_t>(index)].get();
}

const PaneImage* PaneBank::pane(int layout, int index) const {
    if (index < 0 || index >= PanesIn(layout)) return nullptr;
    return panes_[static_cast<std::size_t>(layout)][static_cast<std::size_t>(index)].get();
}

}  // namespace quenmar
