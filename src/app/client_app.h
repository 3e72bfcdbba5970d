#pragma once

// The application object: the command line, the profile store with the selected DVR entry
// as read at start-up, and where the data files live.
//
// Threads: window thread only.

#include <memory>
#include <string>

#include "app/app_options.h"
#include "base/profile_store.h"

namespace quenmar {

class ClientApp {
  public:
    // Sets the data root (option, environment, home) and reads the profile's selected entry.
    explicit ClientApp(AppOptions options);

    const AppOptions& options() const { return options_; }
    ProfileStore& store() { return *store_; }
    SelectedDvr& selected() { return store_->selected(); }
    const std::string& profilePath() const { return profilePath_; }

  private:
    AppOptions options_;
    std::string profilePath_;
    std::unique_ptr<ProfileStore> store_;
};

}  // namespace quenmar
