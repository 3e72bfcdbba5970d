#pragma once

// One page of the "RemoteControl" sheet: the controls of one settings block, laid out as the
// block's page arranges them, with its "Reload" and "Set Config" buttons (the DVR information
// page has only "Reload"). The camera page has a channel chooser "CH01".."CHnn" above its
// controls.
//
// The page only shows and reads values; the sheet decides when to read or write the DVR.
//
// Threads: GUI thread only.

#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "setup/setup_form.h"

class QComboBox;
class QPushButton;

namespace quenmar {

class SetupPage : public QWidget {
    Q_OBJECT

  public:
    // `layout` is a form of the kind (its fields, whatever their values) that the controls
    // are made from; `channels` is the DVR's channel count (the camera chooser).
    SetupPage(SetupKind kind, const SetupForm& layout, int channels, QWidget* parent = nullptr);

    SetupKind kind() const { return kind_; }
    // Shows a form of the page's kind; Clear empties every control.
    void ShowForm(const SetupForm& form);
    void Clear();
    // The controls' values into `form` (a form of the page's kind), field by field; the first
    // value that cannot be taken stops it with its message.
    std::optional<std::string> ReadInto(SetupForm& form) const;
    // The camera chooser's channel, 0-based (0 on other pages).
    int chosenChannel() const;
    QWidget* control(const std::string& key) const;

  signals:
    void reloadPressed();
    void setPressed();
    void channelChosen(int channel);

  private:
    // A titled group of captioned rows, placed at (row, column) of a two-column page.
    struct Section {
        const char* title;
        std::vector<std::pair<const char*, const char*>> rows;  // caption, key
        int row = 0;
        int column = 0;
    };

    QWidget* Take(const std::string& key);
    QWidget* BuildColumns(const std::vector<Section>& sections);
    QWidget* BuildFields(const SetupForm& layout, int channels);
    QWidget* BuildQuickInfo();
    QWidget* BuildCamera(int channels);
    QWidget* BuildDisplay();
    QWidget* BuildRecord();
    QWidget* BuildEvent();
    QWidget* BuildNetwork();
    QWidget* BuildQuickSetup();

    const SetupKind kind_;
    std::map<std::string, QWidget*> controls_;
    std::map<std::string, QWidget*> unplaced_;  // made, not yet put on the page
    QComboBox* channel_ = nullptr;
};

// The tab caption of a kind's page: "Q-Setup", "Camera-Info", ... "DVR-Information".
QString SetupPageTitle(SetupKind kind);

}  // namespace quenmar
