/*
 * Copies an operator-chosen BMP into the EMAP folder under a name made only from map and page,
 * then hands back the decoded picture and the copy's path. Steps run in a fixed order: the name is
 * checked, then the source is read, then the copy is written. An unknown map or page, or an empty
 * folder, fails before the source is opened. Every failure leaves `picture` empty and sets
 * `problem`.
 */
#include "ui/emap_picture_copy.h"

#include "base/log.h"
#include "media/bmp_writer.h"
#include "ui/emap_names.h"

namespace quenmar {

EmapPictureCopy CopyEmapPicture(const std::string& source, int map, int page,
                                const std::string& emapDir, const BmpLimits& limits) {
    EmapPictureCopy result;
    const std::string name = EmapCopyName(map, page);
    if (name.empty() || emapDir.empty()) {
        result.problem = kEmapCopyFailed;
        return result;
    }
    std::string why;
    std::optional<BmpPicture> picture = ReadBmpFile(source, limits, &why);
    if (!picture) {
        WriteLog("EMAP picture %s not loaded: %s", source.c_str(), why.c_str());
        result.problem = kEmapLoadFailed;
        return result;
    }
    result.copyPath = emapDir + "/" + name;
    // Rows go to the writer as three bytes per pixel, tightly packed: a 640-pixel-wide picture
    // gives 1920 bytes per row.
    const std::size_t stride = static_cast<std::size_t>(picture->width) * 3;
    if (!WriteBmp24File(result.copyPath, picture->bgr, picture->width, picture->height, stride)) {
        WriteLog("EMAP picture copy %s not written", result.copyPath.c_str());
        result.problem = kEmapCopyFailed;
        return result;
    }
    WriteLog("EMAP picture %s copied to %s", source.c_str(), result.copyPath.c_str());
    result.picture = std::move(picture);
    return result;
}

}  // namespace quenmar
