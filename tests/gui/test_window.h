#pragma once

// The main window as the window tests open it: its application object on the test's data
// folder and profile, then the window constructed, initialised and shown.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/client_app.h"
#include "ui/main_window.h"

namespace quenmar::test {

// What every window test starts from: the desktop's power saving left alone, a DVR's answers
// awaited one second, and no press filter on the connect buttons.
inline MainDialogOptions WindowTestOptions() {
    MainDialogOptions options;
    options.suspendPowerSaving = false;
    options.sessions.net.transferLimitMs = 1000;
    options.sessions.pressFilterMs = 0;
    return options;
}

class TestWindow {
  public:
    ~TestWindow() { Close(); }

    MainDialog& Open(const std::string& dataDir, const std::string& profile,
                     const MainDialogOptions& options) {
        AppOptions a;
        a.dataDir = dataDir;
        a.profilePath = profile;
        app_ = std::make_unique<ClientApp>(a);
        window_ = std::make_unique<MainDialog>(app_->store(), options);
        EXPECT_TRUE(window_->Construct());
        window_->OnInitDialog();
        window_->show();
        return *window_;
    }
    // The window goes first: it writes its settings to the application's store.
    void Close() {
        window_.reset();
        app_.reset();
    }

    ClientApp& app() { return *app_; }
    MainDialog& operator*() { return *window_; }
    MainDialog* operator->() { return window_.get(); }
    explicit operator bool() const { return window_ != nullptr; }

  private:
    std::unique_ptr<ClientApp> app_;
    std::unique_ptr<MainDialog> window_;
};

}  // namespace quenmar::test
