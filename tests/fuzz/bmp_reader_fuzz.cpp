// The bitmap reader: any bytes, decoded in memory (DecodeBmp) and from a file (ReadBmpFile),
// with small limits so that each input runs fast. Besides the sanitizers, the target checks
// the promises the reader makes:
// - a file and the same bytes in memory read alike;
// - a refused input says why;
// - an accepted picture keeps to the limits and has exactly 3 bytes per pixel;
// - an accepted picture written back with EncodeBmp24 reads back the same.
// A broken promise aborts, which the fuzzer reports like a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "keep.h"
#include "media/bmp_reader.h"
#include "media/bmp_writer.h"
#include "scratch_dir.h"

namespace quenmar::fuzz {
namespace {

constexpr BmpLimits kLimits{.maxFileBytes = 16384, .maxSide = 256, .maxPixels = 4096};

[[noreturn]] void Broken(const char* promise) {
    std::fprintf(stderr, "bmp_reader: %s\n", promise);
    std::abort();
}

bool Same(const std::optional<BmpPicture>& a, const std::optional<BmpPicture>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->width == b->width && a->height == b->height && a->bgr == b->bgr);
}

void CheckAccepted(const BmpPicture& p) {
    if (p.width < 1 || p.height < 1 || p.width > kLimits.maxSide || p.height > kLimits.maxSide)
        Broken("accepted a side out of range");
    const std::size_t pixels = static_cast<std::size_t>(p.width) * p.height;
    if (pixels > kLimits.maxPixels) Broken("accepted too many pixels");
    if (p.bgr.size() != pixels * 3) Broken("the picture's bytes do not match its sides");
}

void CheckWriteBack(const BmpPicture& p) {
    const std::vector<std::uint8_t> file =
        EncodeBmp24(p.bgr, p.width, p.height, static_cast<std::size_t>(p.width) * 3);
    if (file.empty()) Broken("an accepted picture could not be encoded");
    const std::optional<BmpPicture> back = DecodeBmp(file, BmpLimits{});
    if (!back || back->width != p.width || back->height != p.height || back->bgr != p.bgr)
        Broken("a written picture reads back otherwise");
}

}  // namespace
}  // namespace quenmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmar;
    std::string why;
    const std::optional<BmpPicture> decoded =
        DecodeBmp(std::span<const std::uint8_t>(data, size), fuzz::kLimits, &why);
    const std::optional<BmpPicture> read =
        ReadBmpFile(fuzz::WriteScratchFile("input.bmp", data, size), fuzz::kLimits);
    if (!fuzz::Same(decoded, read)) fuzz::Broken("a file and its bytes read otherwise");
    if (!decoded) {
        if (why.empty()) fuzz::Broken("a refused input without a reason");
        return 0;
    }
    fuzz::CheckAccepted(*decoded);
    fuzz::CheckWriteBack(*decoded);

    std::uint64_t sum = 0;
    for (const std::uint8_t b : decoded->bgr)
        sum += b;
    fuzz::Keep(sum);
    return 0;
}
