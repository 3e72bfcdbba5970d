#include "app/client_app.h"

#include <cstdlib>

#include "base/data_root.h"

namespace quenmar {

ClientApp::ClientApp(AppOptions options) : options_(std::move(options)) {
    SetDataRoot(
        ResolveDataRoot(options_.dataDir, std::getenv("QUENMAR_DATA_DIR"), std::getenv("HOME")));
    profilePath_ = ResolveProfilePath(options_.profilePath, std::getenv("XDG_CONFIG_HOME"),
                                      std::getenv("HOME"));
    store_ = std::make_unique<ProfileStore>(profilePath_);
    // The AVI frame rate starts at 10 before the stored entry is read.
    store_->selected().entry.aviFps = 10;
    store_->ReadStartup();
}

}  // namespace quenmar
