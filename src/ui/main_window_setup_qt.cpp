// The main window's side of remote setup: the "RemoteControl" button, which opens the sheet
// of the current DVR's settings when the account may change them.

#include <cstdio>

#include "base/log.h"
#include "playback/button_stamp.h"
#include "setup/remote_setup_sheet_dialog.h"
#include "ui/command_panel_widget.h"
#include "ui/commands.h"
#include "ui/dark_style_widget.h"
#include "ui/main_window.h"
#include "ui/message_box_widget.h"

namespace quenmar {
namespace {

constexpr char kNoDvr[] = "Please connect DVR.";
constexpr char kRemoteControlNotice[] = "Remote Control";
// The three numbers are filled with the account's RemoteControl, PlayBack and Backup rights, in
// that order.
constexpr char kLimitedAccount[] =
    "A Limited user account ! \n\nPlease connect Administrator & Other User Account!\n\n"
    "Current permission RemoteControl = %d, PlayBack = %d Backup = %d";

// The sheet's tabs, pages and spin boxes in the dialogs' dark look.
constexpr char kSheetRules[] = R"(
QTabWidget::pane { border: 1px solid #323946; border-radius: 6px; background: #1e2228; top: -1px; }
QTabBar::tab {
    background: #242932; color: #c9ced8; border: 1px solid #323946; padding: 5px 12px;
    border-top-left-radius: 5px; border-top-right-radius: 5px; margin-right: 2px;
}
QTabBar::tab:selected { background: #2f3540; color: #ffffff; }
QTabBar::tab:disabled { color: #5c6470; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }
QSpinBox {
    background: #14171c; color: #e6e9ef; border: 1px solid #3a414d; border-radius: 4px;
    padding: 2px 4px; min-height: 18px;
}
QSpinBox:disabled, QLabel:disabled { color: #6c7480; }
)";

}  // namespace

void MainDialog::OnButtonRemoteControl() {
    // A press that stamp_ does not pass for kRemotePressMs is ignored; one that passes is stamped
    // at once, so a quick second press is rejected.
    if (!stamp_.Pass(kRemotePressMs)) return;
    stamp_.Store();
    const int slot = CurrentSlot(view_);
    if (!IsConnected(slot)) {
        ShowMessage(this, kNoDvr);
        return;
    }
    DvrSlot& dvr = sessions_->Slot(slot);
    const AccountRights rights = dvr.Rights();
    // Only a RemoteControl right of exactly 1 opens the sheet; any other value shows all three
    // rights.
    if (rights.RemoteControl != 1) {
        // snprintf cuts the text at 255 characters plus the terminator.
        char text[256];
        std::snprintf(text, sizeof text, kLimitedAccount, rights.RemoteControl, rights.PlayBack,
                      rights.Backup);
        ShowMessage(this, text);
        return;
    }
    sessions_->SendNotice(kRemoteControlNotice);

    // The sheet's reads wait for the DVR on a worker; the keep-alive check would count those
    // waits as misses.
    dvr.m_bAliveCheck.store(0);
    commands_->SetHighlighted(kCmdRemoteSetup, true);
    {
        // Messages start out parented on the window and switch to the sheet once it exists; the
        // lambdas capture this variable by reference, which stays valid because the sheet lives
        // only inside this block.
        QWidget* boxParent = this;
        RemoteSetupHost host;
        host.pressPasses = [this](int ms) { return stamp_.Pass(ms); };
        host.storePress = [this] { stamp_.Store(); };
        host.showMessage = [&boxParent](const std::string& text) {
            ShowMessage(boxParent, QString::fromStdString(text));
        };
        host.askYesNo = [&boxParent](const std::string& text) {
            return ShowMessage(boxParent, QString::fromStdString(text), {}, MessageIcon::kQuestion,
                               MessageButtons::kYesNo) == MessageAnswer::kYes;
        };
        host.disconnectSlot = [this](int s) {
            const DisconnectOutcome out = sessions_->DisconnectSlot(s);
            // A disconnect that ended a group view also takes the window out of group mode.
            if (out.message) ShowUserMessage(*out.message);
            if (out.status == DisconnectStatus::kGroupDisconnected) LeaveGroupMode();
        };
        RemoteSetupSheet sheet(*sessions_, slot, std::move(host), options_.setupWaits, this);
        boxParent = &sheet;
        // Lets CloseRemoteSetup reach the sheet while it runs.
        setupSheet_ = &sheet;
        ApplyDarkStyle(&sheet, kSheetRules);
        if (options_.runSetupSheet) {
            // A supplied runner replaces the modal exec.
            options_.runSetupSheet(sheet);
        } else {
            sheet.exec();
        }
    }
    // Runs after the block, once the sheet is destroyed; the keep-alive check is switched back on
    // whatever its value was before.
    commands_->SetHighlighted(kCmdRemoteSetup, false);
    dvr.m_bAliveCheck.store(1);
}

void MainDialog::CloseRemoteSetup() {
    // Does nothing when no setup sheet is open.
    if (auto* sheet = qobject_cast<RemoteSetupSheet*>(setupSheet_.data())) sheet->CloseNow();
}

}  // namespace quenmar
