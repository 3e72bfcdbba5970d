/*
 * Builds one tab per setup kind from a zeroed block and starts a kind's read on its first showing
 * or on Reload. Each answer is kept, as received, in that kind's PageState. A write is rebuilt
 * from those kept bytes with the page's controls laid over them, so bytes no control covers go
 * back as received. Reads and writes run on the worker and return as queued calls to OnRead and
 * OnWrite. pending_ counts these calls; while it is above zero, tabs and buttons are disabled and
 * only CloseNow can close the sheet.
 */
#include "setup/remote_setup_sheet_dialog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "base/log.h"
#include "setup/byte_field_blocks.h"
#include "setup/network_block.h"
#include "setup/quick_info.h"
#include "setup/record_block.h"
#include "setup/setup_page_widget.h"

namespace quenmar {
namespace {

// The tabs, in the sheet's order.
constexpr std::array<SetupKind, kSetupKinds> kTabOrder = {
    SetupKind::kQOne,  SetupKind::kCamera,  SetupKind::kDisplay,  SetupKind::kRecord,
    SetupKind::kEvent, SetupKind::kNetwork, SetupKind::kQuickInfo};

// The size of a kind's whole block, used for the zeroed block the constructor lays a page out
// from; a value outside the enum gets 0.
std::size_t AnswerSize(SetupKind kind) {
    switch (kind) {
        case SetupKind::kQuickInfo:
            return kQuickInfoSize;
        case SetupKind::kCamera:
            return kCameraRecordSize;
        case SetupKind::kDisplay:
            return DisplayLayout().size;
        case SetupKind::kRecord:
            return kRecordBlockSize;
        case SetupKind::kEvent:
            return EventLayout().size;
        case SetupKind::kNetwork:
            return kNetworkBlockSize;
        case SetupKind::kQOne:
            return QuickSetupLayout().size;
    }
    return 0;
}

SetupForm EmptyForm(SetupKind kind) {
    SetupForm form;
    form.kind = kind;
    return form;
}

SetupContext ContextOf(const DvrSlot& slot) {
    SetupContext c;
    c.pal = slot.Ntpal.load() != 0;
    c.fullModel = slot.chip_flag.load() == 1;
    c.quadSpotAllowed = slot.sys_s1.load() != 1;
    return c;
}

}  // namespace

// Camera, network and quick setup get the long interval; every other kind gets the short one,
// quick info included, though SetConfig never writes quick info.
int SetConfigPressMs(SetupKind kind) {
    switch (kind) {
        case SetupKind::kCamera:
        case SetupKind::kNetwork:
        case SetupKind::kQOne:
            return kSetupLongPressMs;
        default:
            return kSetupShortPressMs;
    }
}

// channels_ is the slot's channel count held to 1..kSetupCameraChannels, so a slot reporting 0
// channels still gets one; it bounds the channel Received accepts.
RemoteSetupSheet::RemoteSetupSheet(DvrSessions& sessions, int slot, RemoteSetupHost host,
                                   SetupWaits waits, QWidget* parent)
    : QDialog(parent),
      sessions_(sessions),
      slot_(slot),
      host_(std::move(host)),
      waits_(waits),
      context_(ContextOf(sessions.Slot(slot))),
      channels_(std::clamp(sessions.Slot(slot).m_nMaxChannel.load(), 1, kSetupCameraChannels)),
      link_(sessions),
      worker_(std::make_unique<SetupWorker>()) {
    setWindowTitle("RemoteControl");
    setObjectName("RemoteControl");
    auto* column = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    for (SetupKind kind : kTabOrder) {
        // The controls are made from a form of the kind before anything has been read.
        const std::vector<std::uint8_t> blank(AnswerSize(kind), 0);
        const std::optional<SetupForm> layout = ReadSetupForm(kind, blank, context_.pal);
        auto* page = new SetupPage(kind, layout ? *layout : EmptyForm(kind), channels_, tabs_);
        // pages_ is indexed by the kind's value, not by tab position; OnTabShown maps a tab index
        // back through kTabOrder.
        State(kind).page = page;
        tabs_->addTab(page, SetupPageTitle(kind));
        connect(page, &SetupPage::reloadPressed, this, [this, kind] { Reload(kind); });
        connect(page, &SetupPage::setPressed, this, [this, kind] { SetConfig(kind); });
        if (kind == SetupKind::kCamera) {
            connect(page, &SetupPage::channelChosen, this, [this](int) { ShowCameraChannel(); });
        }
    }
    // Connected only after all tabs are added, so the change of current tab raised by adding the
    // first tab is not seen; showEvent starts that tab's read instead.
    connect(tabs_, &QTabWidget::currentChanged, this, &RemoteSetupSheet::OnTabShown);
    column->addWidget(tabs_, 1);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &RemoteSetupSheet::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &RemoteSetupSheet::reject);
    column->addWidget(buttons_);
    resize(720, 640);
}

RemoteSetupSheet::~RemoteSetupSheet() {
    // Cuts a read's wait short and joins the worker before the pages and link go.
    worker_.reset();
}

SetupPage* RemoteSetupSheet::page(SetupKind kind) const {
    return pages_[static_cast<std::size_t>(kind)].page;
}

void RemoteSetupSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        OnTabShown(tabs_->currentIndex());
    }
}

void RemoteSetupSheet::OnTabShown(int index) {
    // An index of -1 (no current tab) is ignored, and an already asked tab starts nothing, so
    // switching tabs back and forth reads each page once.
    if (index < 0 || index >= static_cast<int>(kTabOrder.size())) return;
    const SetupKind kind = kTabOrder[static_cast<std::size_t>(index)];
    if (State(kind).asked) return;
    State(kind).asked = true;
    StartRead(kind);
}

void RemoteSetupSheet::Reload(SetupKind kind) {
    // Unlike a tab showing, this reads again even when the page was already answered; the page
    // keeps its old values until the answer comes.
    State(kind).asked = true;
    StartRead(kind);
}

void RemoteSetupSheet::StartRead(SetupKind kind) {
    // The worker is joined before the sheet goes, and a queued call to a sheet that has gone
    // is dropped.
    const bool posted =
        PostSetupRead(*worker_, link_, sessions_.Answers(), slot_, kind, waits_,
                      [this](SetupReadOutcome outcome) {
                          QMetaObject::invokeMethod(
                              this, [this, outcome = std::move(outcome)] { OnRead(outcome); },
                              Qt::QueuedConnection);
                      });
    // A job the worker refuses is not counted: the sheet stays enabled and no message is shown.
    if (!posted) return;
    ++pending_;
    UpdateEnabled();
}

void RemoteSetupSheet::OnRead(const SetupReadOutcome& outcome) {
    // CloseNow has already zeroed pending_, so a late result must not decrement it or touch the
    // pages.
    if (closing_) return;
    --pending_;
    UpdateEnabled();
    if (const std::optional<std::string> message = SetupGetMessage(outcome.result)) {
        host_.showMessage(*message);
        return;
    }
    PageState& state = State(outcome.kind);
    if (outcome.kind == SetupKind::kCamera) {
        state.answered = true;
        state.block = outcome.block;
        state.records = outcome.cameraRecords;
        ShowCameraChannel();
        return;
    }
    const std::optional<SetupForm> form =
        ReadSetupForm(outcome.kind, outcome.block, context_.pal, channels_);
    // An answer that does not parse leaves the earlier answer and page as they were and is
    // reported as a time-out.
    if (!form) {
        WriteLog("Setup answer dropped: kind %d, %d bytes", static_cast<int>(outcome.kind),
                 static_cast<int>(outcome.block.size()));
        host_.showMessage(kSetupTimeOut);
        return;
    }
    if (outcome.kind == SetupKind::kNetwork)
        WriteLog("KNetwork size  %d ", static_cast<int>(outcome.block.size()));
    state.answered = true;
    state.block = outcome.block;
    state.page->ShowForm(*form);
}

std::vector<std::uint8_t> RemoteSetupSheet::Received(SetupKind kind) {
    PageState& state = State(kind);
    if (!state.answered) return {};
    if (kind != SetupKind::kCamera) return state.block;
    const int channel = state.page->chosenChannel();
    // A chosen channel outside 0..channels_-1, such as -1 for no choice, gives no block.
    if (channel < 0 || channel >= channels_) return {};
    std::vector<std::uint8_t>& record = state.records[static_cast<std::size_t>(channel)];
    // The DVR answers a camera read channel by channel: the later records may have come after
    // the read ended.
    if (record.empty()) record = sessions_.Answers().CameraRecord(slot_, channel);
    // A record fetched from the store stays in records, so the store is consulted only while the
    // record is empty.
    return record;
}

void RemoteSetupSheet::ShowCameraChannel() {
    SetupPage* page = State(SetupKind::kCamera).page;
    const std::vector<std::uint8_t> record = Received(SetupKind::kCamera);
    const std::optional<SetupForm> form =
        record.empty() ? std::nullopt
                       : ReadSetupForm(SetupKind::kCamera, record, context_.pal, channels_);
    if (form) {
        page->ShowForm(*form);
    } else {
        page->Clear();
    }
}

void RemoteSetupSheet::SetConfig(SetupKind kind) {
    // A press while busy is dropped before the press filter, so it does not move the shared stamp.
    if (kind == SetupKind::kQuickInfo || busy()) return;
    if (!host_.pressPasses(SetConfigPressMs(kind))) return;
    const std::vector<std::uint8_t> received = Received(kind);
    std::optional<SetupForm> form;
    // Parsed from the kept bytes rather than taken from the page, so ReadInto lays the controls
    // over exactly the block the write goes back over.
    if (!received.empty()) form = ReadSetupForm(kind, received, context_.pal, channels_);
    if (!form) {
        // Nothing to build the write over: the page was never filled (or, on the camera page,
        // the chosen channel's record has not come).
        host_.showMessage(kSetupTimeOut);
        return;
    }
    if (const std::optional<std::string> error = State(kind).page->ReadInto(*form)) {
        host_.showMessage(*error);
        return;
    }
    // A refusal or a declined question ends the press before storePress, so no stamp is stored for
    // it.
    const SetupWritePlan plan = PrepareSetupWrite(*form, received, context_);
    if (plan.refusal) {
        host_.showMessage(*plan.refusal);
        return;
    }
    if (plan.question && !host_.askYesNo(*plan.question)) return;

    std::optional<int> newFormat;
    if (kind == SetupKind::kDisplay) {
        const std::optional<std::size_t> at = form->Find("video_format");
        // A video_format of 0 gives 0 and any other value gives 1 (2 gives 1); only the display
        // kind sets newFormat.
        if (at) newFormat = form->numbers[*at] == 0 ? 0 : 1;
    }
    // Stored before posting, so a write the worker refuses still leaves the stamp stored.
    host_.storePress();
    LogSetupWrite(*form);
    const bool posted = PostSetupWrite(
        *worker_, link_, slot_, kind, plan.block, [this, kind, newFormat](SetupSetResult r) {
            QMetaObject::invokeMethod(
                this, [this, kind, r, newFormat] { OnWrite(kind, r, newFormat); },
                Qt::QueuedConnection);
        });
    if (!posted) return;
    ++pending_;
    UpdateEnabled();
}

void RemoteSetupSheet::OnWrite(SetupKind kind, SetupSetResult result,
                               std::optional<int> newFormat) {
    if (closing_) return;
    --pending_;
    UpdateEnabled();
    if (result == SetupSetResult::kSent) {
        // The DVR now runs the format just written: asking again for it would be wrong.
        constexpr std::size_t kVideoFormatOffset = 58;
        std::vector<std::uint8_t>& block = State(kind).block;
        // Patching the kept display block makes the next write, built over it, carry the new
        // format; a block no longer than the offset is left alone.
        if (newFormat && block.size() > kVideoFormatOffset &&
            DisplayVideoFormat(block) != newFormat) {
            block[kVideoFormatOffset] = static_cast<std::uint8_t>(*newFormat);
        }
        return;
    }
    // kNotSent only shows the message; kAbandoned also has the window disconnect the slot and ends
    // the sheet through done, which bypasses the busy check in reject.
    host_.showMessage(kSetupSendError);
    if (result == SetupSetResult::kAbandoned) {
        host_.disconnectSlot(slot_);
        done(QDialog::Rejected);
    }
}

void RemoteSetupSheet::UpdateEnabled() {
    tabs_->setEnabled(pending_ == 0);
    buttons_->setEnabled(pending_ == 0);
}

void RemoteSetupSheet::CloseNow() {
    // Set before the worker stops, so results queued by jobs already under way are ignored by
    // OnRead and OnWrite.
    closing_ = true;
    worker_->Stop();
    // Results still under way are dropped with the sheet.
    pending_ = 0;
    UpdateEnabled();
    QDialog::done(QDialog::Rejected);
}

// Ok, Cancel, Escape and the window's close button do nothing while busy(); CloseNow closes the
// sheet even then.
void RemoteSetupSheet::accept() {
    if (!busy()) QDialog::accept();
}

void RemoteSetupSheet::reject() {
    if (!busy()) QDialog::reject();
}

void RemoteSetupSheet::closeEvent(QCloseEvent* event) {
    if (busy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace quenmar
