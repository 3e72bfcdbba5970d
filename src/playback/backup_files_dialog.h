#pragma once

// "Backup Files": the operator picks recordings from the DVR's backup list and the directory
// they are saved under. The list has one row per entry in list order: the row number ("%5d")
// and the entry's name (BackupRowName), in a table with grid lines and whole-row selection;
// "Index" takes 1/6 of the table's width and "FileName" 4/6 less 10 pixels. Rows are
// formatted only when shown, so a long list opens at once.
//
// Which rows are selected is decided by BackupSelection alone; the table only shows it.
// - Mouse: a left press on a row is a click with the keys held (Shift wins over Ctrl when
//   both are held), a double click selects that row alone; a press below the last row is a
//   click outside the rows and changes nothing. The table's own mouse selection, drag
//   selection, header clicks and select-all are switched off.
// - Keyboard: the arrows, Page Up/Down, Home, End and typing a name's first characters move
//   the focused row; the move acts as a plain click on the row reached, with Shift as a
//   Shift-click, and with Ctrl it moves the focus only. Space clicks the focused row with the
//   keys held (Ctrl+Space adds or removes it). These clicks are logged like mouse clicks.
//
// "...." asks for a folder ("Choose directory"); the folder chosen, ending in '/', becomes the
// edit text. "Backup" closes the dialog with OK; Escape and the close box reject it.
//
// Names come from the DVR: they are shown as Latin-1 plain text with control bytes replaced
// (BackupNameText), never as markup.
//
// Controls carry object names: "backupList", "saveDirectory", "chooseDirectory",
// "backupButton".
//
// Threads: window thread only.

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "playback/backup_names.h"
#include "playback/backup_selection.h"

class QLineEdit;
class QTableView;

namespace quenmar {

// A DVR's text as shown: Latin-1, every byte below 0x20, 0x7F and 0x80..0x9F shown as '?'.
QString BackupNameText(std::string_view dvrText);

class BackupFilesDialog : public QDialog {
    Q_OBJECT

  public:
    // Returns the folder the operator chose, or "" when the choice was cancelled; given the
    // directory the edit field holds now.
    using ChooseDirectory = std::function<std::string(const std::string& current)>;

    // An empty `chooseDirectory` asks with the desktop's folder dialog.
    BackupFilesDialog(std::vector<BackupListEntry> entries, std::string saveDirectory,
                      ChooseDirectory chooseDirectory, QWidget* parent = nullptr);
    ~BackupFilesDialog() override;

    // The selected entries in row order: the order they are downloaded in.
    std::vector<BackupListEntry> SelectedEntries() const;
    // The edit text without surrounding blanks, ending in '/' unless empty.
    std::string saveDirectory() const;
    BackupSelection& selection() { return selection_; }

    QTableView* table() const { return table_; }

  public slots:
    // "....": asks for a folder and puts it into the edit field.
    void chooseDirectory();

  protected:
    void showEvent(QShowEvent* event) override;
    // Sizes the columns whenever the table's visible width changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnClick(int row, ClickKeys keys);
    void OnDoubleClick(int row);
    // Makes the table show exactly the rows of selection_.
    void ShowSelection();
    void SizeColumns();

    std::vector<BackupListEntry> entries_;
    BackupSelection selection_;
    ChooseDirectory chooseDirectory_;
    QTableView* table_ = nullptr;
    QLineEdit* directory_ = nullptr;
};

}  // namespace quenmar
