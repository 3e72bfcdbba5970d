/*
 * Checks that --dir is a folder, then finishes its unfinished AVI recordings through
 * RecoverAviFolder and prints one line per result, to err when its path is empty.
 */
#include "recover_command.h"

#include <filesystem>
#include <system_error>

#include "dvrctl_app.h"
#include "media/avi_recovery.h"

namespace dvrctl {

int RunRecover(const Options& o, std::ostream& out, std::ostream& err) {
    std::error_code ec;
    if (!std::filesystem::is_directory(o.dir, ec)) {
        err << o.dir << " is not a folder\n";
        return kExitFailed;
    }
    int status = kExitOk;
    const std::vector<quenmar::RecoveredAvi> files = quenmar::RecoverAviFolder(o.dir);
    for (const quenmar::RecoveredAvi& f : files) {
        if (f.path.empty()) {
            err << "Cannot recover " << f.tempPath << "\n";
            status = kExitFailed;
        } else {
            out << "recovered frames=" << f.frames << " " << f.path << "\n";
        }
    }
    // Finding nothing is only reported; the status stays kExitOk.
    if (files.empty()) err << "Nothing to recover in " << o.dir << "\n";
    return status;
}

}  // namespace dvrctl
