// Interrupted AVI recordings: any bytes as the temporary stream file a killed recorder may
// leave, read as headers and finished by the recovery the viewer runs at start-up. Whatever
// the file says, the recovery may only write beside it.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "keep.h"
#include "media/avi_layout.h"
#include "media/avi_recovery.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmar;
    if (const auto header = ParseAviHeader(std::span(data, size))) {
        fuzz::Keep(header->counts.frames + header->counts.moviBytes + header->counts.width +
                   header->destinationNote.size());
    }
    const std::string path = fuzz::WriteScratchFile("AVI_TMP_STREAM_FILE_001_001.zan", data, size);
    const RecoveredAvi result = RecoverAviTemp(path);
    fuzz::Keep(result.frames + static_cast<std::uint64_t>(result.outcome));
    if (!result.path.empty()) {
        // A finished file lies in the scratch folder, nowhere else.
        if (result.path.rfind(fuzz::ScratchDir() + "/", 0) != 0 ||
            result.path.find("/..") != std::string::npos) {
            std::abort();
        }
        ::unlink(result.path.c_str());
    }
    ::unlink(path.c_str());
    return 0;
}
