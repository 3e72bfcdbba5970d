// The main window's side of DVR discovery: the "LAN DVR Search.." and "WAN DVR Search.."
// buttons, which open the search dialogs with the addresses of the profile's [DISCOVERY]
// section and the command line's overrides.

#include <QDialog>
#include <optional>
#include <string>

#include "base/ini_file.h"
#include "discovery/lan_search_dialog.h"
#include "discovery/wan_search_dialog.h"
#include "ui/dark_style_widget.h"
#include "ui/main_window.h"
#include "ui/message_box_widget.h"

namespace quenmar {
namespace {

// A read-only field looks set apart from the ones the operator types into.
constexpr char kDiscoveryRules[] = R"(
QLineEdit[readOnly="true"] { background: #1a1e24; color: #d7dbe3; }
)";

}  // namespace

DiscoverySettings MainDialog::ReadDiscovery() const {
    // A profile that cannot be read gives the built-in addresses.
    const std::optional<IniDocument> profile = IniFile(store_.path()).Load();
    const DiscoverySettings stored =
        profile ? ReadDiscoverySettings(*profile) : DiscoverySettings{};
    return ApplyOverrides(stored, options_.discovery);
}

void MainDialog::RunDiscoveryDialog(QDialog& dialog) {
    ApplyDarkStyle(&dialog, kDiscoveryRules);
    discoveryDialog_ = &dialog;
    if (options_.runDiscoveryDialog) {
        options_.runDiscoveryDialog(dialog);
    } else {
        dialog.exec();
    }
}

void MainDialog::OnButtonLanSearch() {
    if (!lanSearchFilter_.Accept()) return;
    QWidget* boxParent = this;
    LanSearchDialog dialog(
        MakeLanSearchSettings(ReadDiscovery(), options_.discoveryWaits),
        [&boxParent](const std::string& text) {
            ShowMessage(boxParent, QString::fromStdString(text));
        },
        options_.tickClock, this);
    boxParent = &dialog;
    RunDiscoveryDialog(dialog);
}

void MainDialog::OnButtonWanSearch() {
    if (!wanSearchFilter_.Accept()) return;
    QWidget* boxParent = this;
    WanSearchDialog dialog(
        MakeWanLookupSettings(ReadDiscovery(), options_.discoveryWaits),
        [&boxParent](const std::string& text) {
            ShowMessage(boxParent, QString::fromStdString(text));
        },
        options_.tickClock, this);
    boxParent = &dialog;
    RunDiscoveryDialog(dialog);
}

void MainDialog::CloseDiscovery() {
    // The search or lookup under way stops; the dialog closes even while it searches.
    if (auto* lan = qobject_cast<LanSearchDialog*>(discoveryDialog_.data())) lan->CloseNow();
    if (auto* wan = qobject_cast<WanSearchDialog*>(discoveryDialog_.data())) wan->reject();
}

}  // namespace quenmar
