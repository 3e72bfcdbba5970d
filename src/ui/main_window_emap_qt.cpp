// The main window's "Capture" command and its E-map: site plans shown instead of a view's
// video, with one icon per camera that selects the camera's channel.

#include <QCoreApplication>
#include <QDateTime>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

#include "base/data_root.h"
#include "base/log.h"
#include "media/bmp_reader.h"
#include "media/video_wall_widget.h"
#include "ui/capture_qt.h"
#include "ui/command_panel_widget.h"
#include "ui/commands.h"
#include "ui/emap_map_widget.h"
#include "ui/emap_picture_copy.h"
#include "ui/main_window.h"
#include "ui/message_box_widget.h"

namespace quenmar {
namespace {

// Side in pixels of every camera icon and its button; the glyph's frame sits one pixel inside it.
constexpr int kEmapIconSide = 20;

// Wraps the BGR bytes without copying, taking rows to be exactly width * 3 bytes, then converts
// them. convertToFormat returns an image with its own data, so the result outlives picture.
QImage ImageOf(const BmpPicture& picture) {
    const QImage view(picture.bgr.data(), picture.width, picture.height, picture.width * 3,
                      QImage::Format_BGR888);
    return view.convertToFormat(QImage::Format_RGB32);
}

// A page's picture: the file its key names, else the program's own "emap-P.bmp" beside the
// executable, else the plain plan.
QImage EmapPicture(const std::string& keyPath, int page) {
    const std::string programDefault =
        QCoreApplication::applicationDirPath().toStdString() + "/" + EmapDefaultPictureName(page);
    // Empty paths are skipped; each failed read is logged with its reason before the next path is
    // tried.
    for (const std::string& path : {keyPath, programDefault}) {
        if (path.empty()) continue;
        std::string why;
        if (const std::optional<BmpPicture> picture = ReadBmpFile(path, {}, &why))
            return ImageOf(*picture);
        WriteLog("EMAP picture %s not loaded: %s", path.c_str(), why.c_str());
    }
    return EmapMapWidget::DefaultPicture(page);
}

// A camera icon: a small camera body with the camera's number; yellow when highlighted.
QIcon EmapIconGlyph(int camera) {
    QIcon icon;
    // Two states: Off is outlined in pale blue-white on dark blue, and On in yellow on brown.
    // Numbers from 10 up use a 9-pixel font so two digits fit.
    for (const bool on : {false, true}) {
        QPixmap pm(kEmapIconSide, kEmapIconSide);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(on ? QColor(0xff, 0xd8, 0x40) : QColor(0xe8, 0xee, 0xf8), 1.5));
        p.setBrush(on ? QColor(0x80, 0x5a, 0x00) : QColor(0x1f, 0x4e, 0x8c));
        p.drawRoundedRect(QRectF(1, 1, 18, 18), 4, 4);
        QFont font("DejaVu Sans");
        font.setPixelSize(camera + 1 >= 10 ? 9 : 11);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, kEmapIconSide, kEmapIconSide), Qt::AlignCenter,
                   QString::number(camera + 1));
        icon.addPixmap(pm, QIcon::Normal, on ? QIcon::On : QIcon::Off);
    }
    return icon;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Capture

QImage MainDialog::CaptureVideo() {
    return CaptureVideoArea(*this);
}

// A group entry of 35 gives slot 2, channel 3, labelled Channel 4. A pane index out of range keeps
// the current slot and uses channel 0. The label clamps the channel to 0..15 and shows (no DVR)
// when the slot is out of range or has no name.
CapturePageInfo MainDialog::CaptureInfo() {
    // The camera selected now: the current DVR's selected channel, or in a group view the DVR
    // and channel of the group's selected pane (entries are 16 * slot + channel).
    int slot = CurrentSlot(view_);
    int channel = view_.m_nSelChannel.load();
    const int v = CurrentViewIndex(view_);
    if (view_.m_bGroupView.load() != 0) {
        const int g = CurrentGroup(view_);
        const int pane = display_.groupSelPane[static_cast<std::size_t>(g)].load();
        const int entry =
            pane >= 0 && pane < kGroupPanes
                ? view_.groupTable[static_cast<std::size_t>(g)][static_cast<std::size_t>(pane)]
                      .load()
                : -1;
        slot = entry >= 0 ? entry / 16 : slot;
        channel = entry >= 0 ? entry % 16 : 0;
    } else if (const std::atomic<int>* selected = SelectedChannelOf(view_, display_, v)) {
        channel = selected->load();
    }
    const std::string name =
        slot >= 0 && slot < kDvrSlots ? sessions_->Slot(slot).DvrName() : std::string();
    CapturePageInfo info;
    info.time = QDateTime::currentDateTime();
    info.camera = (name.empty() ? QString("(no DVR)") : QString::fromStdString(name)) +
                  QString("  Channel %1").arg(std::clamp(channel, 0, 15) + 1);
    return info;
}

// captureDialog_ blocks a second capture while one is open. It is cleared once the dialog, which
// lives on this stack, has closed. The picture is taken before the dialog is built.
void MainDialog::OnCapture() {
    if (captureDialog_) return;
    commands_->SetHighlighted(kCmdCapture, true);
    const QImage picture = CaptureVideo();
    CaptureDialog dialog(picture, CaptureInfo(), options_.capture, this);
    captureDialog_ = &dialog;
    if (options_.runCaptureDialog) {
        options_.runCaptureDialog(dialog);
    } else {
        dialog.exec();
    }
    captureDialog_ = nullptr;
    if (commands_) commands_->SetHighlighted(kCmdCapture, false);
}

// ---------------------------------------------------------------------------------------
// E-map

void MainDialog::CreateEmap() {
    // Each icon gets a hidden, borderless, checkable button named after its control, showing the
    // camera number within its page. EmapIconControl is dereferenced for every icon below
    // kEmapIcons.
    emap_ = std::make_unique<EmapBook>(DataPath(kEmapMoveFile));
    emapMap_ = new EmapMapWidget(wall_);
    emapMap_->lower();  // under the panes: a camera chosen on the map plays above it
    connect(emapMap_, &EmapMapWidget::pressed, this, &MainDialog::OnEmapPress);
    for (int icon = 0; icon < kEmapIcons; ++icon) {
        const int control = *EmapIconControl(icon);
        auto* b = new QToolButton(this);
        b->setObjectName(QString("cmd%1").arg(control));
        b->setCheckable(true);
        b->setIcon(EmapIconGlyph(icon % kEmapCamerasPerPage));
        b->setIconSize(QSize(kEmapIconSide, kEmapIconSide));
        b->setToolTip(QString("Camera %1").arg(icon % kEmapCamerasPerPage + 1));
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet("QToolButton { border: none; padding: 0; background: transparent; }");
        b->setGeometry(0, 0, kEmapIconSide, kEmapIconSide);
        b->hide();
        // The button shows the highlight the command gives, not the click's toggle.
        connect(b, &QToolButton::clicked, this, [this, b, control] {
            // Flipping the state back undoes the toggle the click just made, before the command
            // runs.
            b->setChecked(!b->isChecked());
            RunCommand(control);
        });
        emapIcons_[static_cast<std::size_t>(icon)] = b;
    }
}

QToolButton* MainDialog::emapIcon(int icon) const {
    if (icon < 0 || icon >= kEmapIcons) return nullptr;
    return emapIcons_[static_cast<std::size_t>(icon)];
}

// Returns true for a control it handled and false otherwise; icon controls are checked first. The
// page is the control's offset from kCmdEmapPage1 plus one, so kCmdEmapPage3 gives 3 only when the
// three values are consecutive.
bool MainDialog::RunEmapCommand(int control) {
    if (const std::optional<int> icon = EmapIconOfControl(control)) {
        OnEmapIcon(*icon);
        return true;
    }
    switch (control) {
        case kCmdCapture:
            OnCapture();
            return true;
        case kCmdEmapPage1:
        case kCmdEmapPage2:
        case kCmdEmapPage3:
            ShowEmapPage(control - kCmdEmapPage1 + 1);
            return true;
        case kCmdEmapMove:
            ToggleEmapMove();
            return true;
        case kCmdEmapInit:
            InitEmapIcons();
            return true;
        case kCmdEmapLoad:
            LoadEmapBackground();
            return true;
        default:
            return false;
    }
}

void MainDialog::ShowEmapPage(int page) {
    // A press the emapStamp_ filter rejects is dropped. So is a page change while the current DVR
    // is disconnected, or one SetPage refuses. cornerFlag records the page shown.
    if (!emapStamp_.Pass(options_.emapPressFilterMs)) return;
    if (!IsConnected(CurrentSlot(view_))) return;
    const int v = CurrentViewIndex(view_);
    if (!emap_->SetPage(v, page)) return;
    display_.cornerFlag[v].store(page);
    DrawEmap();
}

// A page below 1 means the view has no map. Otherwise the panes are hidden and the map is loaded
// and shown, then lowered again so panes stay above it. The icons are placed before the relayout.
void MainDialog::DrawEmap() {
    if (!emap_) return;
    const int v = CurrentViewIndex(view_);
    const int page = emap_->Page(v);
    if (page < 1) {
        HideEmap();
        return;
    }
    layouts_->HidePanesOf(v);
    emap_->LoadMapOf(v);
    emapMap_->SetPicture(EmapPicture(emap_->PicturePath(page), page));
    emapMap_->show();
    emapMap_->lower();
    PlaceEmapIcons(page);
    layouts_->Relayout();
}

void MainDialog::HideEmap() {
    if (emapMap_) emapMap_->hide();
    for (QToolButton* b : emapIcons_) {
        if (b) b->hide();
    }
}

void MainDialog::PlaceEmapIcons(int page) {
    for (int icon = 0; icon < kEmapIcons; ++icon) {
        QToolButton* b = emapIcons_[static_cast<std::size_t>(icon)];
        // Page p shows icons (p-1)*kEmapCamerasPerPage through p*kEmapCamerasPerPage-1; raise
        // keeps them above the map.
        const bool onPage = icon / kEmapCamerasPerPage == page - 1;
        if (!onPage) {
            b->hide();
            continue;
        }
        const EmapPoint at = emap_->Position(icon);
        b->setGeometry(at.x, at.y, kEmapIconSide, kEmapIconSide);
        b->show();
        b->raise();
    }
}

// Guarded by the same press filter. The channel-count check applies only outside group views.
// After that only the chosen icon of the page stays checked, and in the single split its pane is
// made visible over the map.
void MainDialog::OnEmapIcon(int icon) {
    if (!emapStamp_.Pass(options_.emapPressFilterMs)) return;
    const int v = CurrentViewIndex(view_);
    const int page = emap_->Page(v);
    // Only the icons of the page shown can be chosen.
    if (page < 1 || icon / kEmapCamerasPerPage != page - 1) return;
    const int camera = icon % kEmapCamerasPerPage;
    // A camera the DVR does not have is no channel to play.
    if (view_.m_bGroupView.load() == 0 && camera >= ChannelCount(CurrentSlot(view_))) return;
    SelectChannel(camera);
    for (int i = 0; i < kEmapCamerasPerPage; ++i)
        emapIcons_[static_cast<std::size_t>((page - 1) * kEmapCamerasPerPage + i)]->setChecked(
            i == camera);
    emap_->SelectCamera(camera);
    // The channel plays in the corner while the map stays.
    PaneImage* pane = panes_.pane(kSplit1, 0);
    if (display_.splitMode[v].load() == kSplit1 && pane != nullptr) pane->SetVisible(true);
    layouts_->Relayout();
}

void MainDialog::ToggleEmapMove() {
    if (!emapStamp_.Pass(options_.emapPressFilterMs)) return;
    // The highlight follows the mode ToggleMoveMode reports after switching.
    commands_->SetHighlighted(kCmdEmapMove, emap_->ToggleMoveMode());
}

// No press filter here. A press moves the selected icon only when MoveSelected returns a write,
// and the button goes to the position it gives.
void MainDialog::OnEmapPress(QPoint windowPoint) {
    const int v = CurrentViewIndex(view_);
    const std::optional<EmapWrite> moved = emap_->MoveSelected(v, windowPoint.x(), windowPoint.y());
    if (!moved) return;
    if (QToolButton* b = emapIcon(moved->icon)) b->move(moved->at.x, moved->at.y);
}

void MainDialog::InitEmapIcons() {
    if (!emapStamp_.Pass(options_.emapPressFilterMs)) return;
    // Each icon that InitPage repositions is moved; emapIcon returns null for icon numbers out of
    // range, and those writes are skipped.
    for (const EmapWrite& write : emap_->InitPage(CurrentViewIndex(view_))) {
        if (QToolButton* b = emapIcon(write.icon)) b->move(write.at.x, write.at.y);
    }
}

// Uses its own press filter and needs both a page and a map for the view. A cancelled or empty
// choice does nothing. The picture is shown only after both the copy and StorePicture succeed;
// each failure shows its own message instead.
void MainDialog::LoadEmapBackground() {
    if (!emapStamp_.Pass(options_.emapLoadPressFilterMs)) return;
    const int v = CurrentViewIndex(view_);
    const int page = emap_->Page(v);
    const std::optional<int> map = EmapMapOfView(v);
    if (page < 1 || !map) return;
    const std::string folder = DataRoot();
    const std::optional<std::string> source =
        options_.askEmapPicture ? options_.askEmapPicture(folder) : ChooseEmapPicture(this, folder);
    if (!source || source->empty()) return;
    const EmapPictureCopy copy =
        CopyEmapPicture(*source, *map, page, DataPath(data_file::kEmapDir));
    if (!copy.picture) {
        ShowMessage(this, QString::fromStdString(copy.problem));
        return;
    }
    if (!emap_->StorePicture(v, copy.copyPath)) {
        ShowMessage(this, kEmapCopyFailed);
        return;
    }
    emapMap_->SetPicture(ImageOf(*copy.picture));
}

bool MainDialog::LeaveEmapForSplit(int mode) {
    const int v = CurrentViewIndex(view_);
    // Returns false when no map is shown, leaving the split change to the caller.
    if (!emap_ || emap_->Page(v) < 1) return false;
    ResetEmapView(v);
    if (display_.splitMode[v].load() == mode) {
        // The split already chosen: its panes come back as they were.
        layouts_->ShowSelectWindow(v);
        if (PaneImage* first = panes_.pane(mode, 0)) first->SetSelected(true);
        layouts_->Relayout();
        layouts_->ApplyPage(mode);
    } else {
        layouts_->ChangeDisplayMode(mode);
        layouts_->Relayout();
    }
    return true;
}

// Clears the view's page and corner flag. The map is hidden only if the current view has no page
// either, and only a change to the current view triggers a relayout.
void MainDialog::ResetEmapView(int view) {
    if (!emap_ || emap_->Page(view) < 1) return;
    emap_->SetPage(view, 0);
    if (view >= 0 && view < kViewCount) display_.cornerFlag[view].store(0);
    if (emap_->Page(CurrentViewIndex(view_)) < 1) HideEmap();
    if (view == CurrentViewIndex(view_)) layouts_->Relayout();
}

bool MainDialog::EmapShownFor(int slot) const {
    if (!emap_) return false;
    // For the current slot the current view index is used; any other slot number is taken directly
    // as a view index.
    const int v = slot == CurrentSlot(view_) ? CurrentViewIndex(view_) : slot;
    return emap_->Page(v) > 0;
}

}  // namespace quenmar
