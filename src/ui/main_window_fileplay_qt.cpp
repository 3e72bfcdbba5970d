// The main window's side of local file play: the File button, the file's frames into the frame
// queues and the AVI recorder, its sound in step, the position slider and the shown time.

#include <QFileDialog>
#include <QSlider>
#include <array>

#include "base/data_root.h"
#include "base/log.h"
#include "media/layout_geometry.h"
#include "media/receiver_status.h"
#include "playback/frame_index.h"
#include "ui/command_panel_widget.h"
#include "ui/commands.h"
#include "ui/main_window.h"
#include "ui/message_box_widget.h"

namespace quenmar {
namespace {

// The layout that shows `channels` channels of a file.
int LayoutForChannels(int channels) {
    // Picks the smallest grid that fits, so a file whose highest channel is 6 gets kSplit9, 1 or
    // less gets kSplit1 and anything over 9 gets kSplit16.
    if (channels <= 1) return kSplit1;
    if (channels <= 4) return kSplit4;
    if (channels <= 9) return kSplit9;
    return kSplit16;
}

}  // namespace

// Runs on the file-stream thread: everything it touches is safe to share (the frame queues'
// per-slot locks, the recorder's own locks, atomics), and what the window shows goes through
// queued calls.
class MainDialog::FilePlayHooks : public FileFrameSink, public FileAudioLink {
  public:
    explicit FilePlayHooks(MainDialog& w) : w_(w) {}

    // FileFrameSink
    bool Deliver(int slot, const VideoHeader& header,
                 std::span<const std::uint8_t> frame) override {
        const int channel = static_cast<int>(header.nChannel);
        // A channel outside the queue slots is dropped before it reaches the recorder or the
        // screen.
        if (channel < 0 || channel >= kFrameQueueSlots) return false;
        // The longest run of P frames so far, as the live path tells the recorder.
        int& gop = gopMax_[static_cast<std::size_t>(channel)];
        // The maximum is kept per channel across frames until ResetGops, which StartFilePlay calls
        // before each stream starts.
        gop = std::max(gop, static_cast<int>(header.nFrameType));
        // The recorder gets every frame of every slot, so recording goes on for slots that are not
        // on screen.
        w_.recording_->Avi().OnVideoFrame(slot, channel, header, frame, gop);
        // Only the selected slot's frames reach the frame queues.
        if (slot != w_.view_.m_indexSelect.load()) return false;
        // TryLock does not wait: a busy or unavailable queue drops the frame and Deliver returns
        // false, so the stream thread never blocks on the window's readers.
        FrameQueuePool::Access queue = w_.queues_.TryLock(channel);
        return queue && queue.Put(frame, header) == 1;
    }
    void OnPosition(std::uint64_t frame, std::uint64_t frameCount) override {
        position_.store(frame);
        count_.store(frameCount);
        // Coalesces slider updates: while one posted update is pending, later calls only refresh
        // the atomics, and the pending update reads the newest values.
        if (sliderPending_.exchange(true)) return;
        w_.Post([this] {
            // Cleared before the values are read, so a position stored after this point posts a
            // fresh update instead of being lost.
            sliderPending_.store(false);
            if (!w_.fileSlider_) return;
            const auto clamp = [](std::uint64_t v) {
                // QSlider works in int, so a count of 3,000,000,000 frames shows as 2147483647.
                return static_cast<int>(std::min<std::uint64_t>(v, 0x7FFFFFFF));
            };
            w_.fileSlider_->setRange(0, clamp(count_.load()));
            w_.fileSlider_->setValue(clamp(position_.load()));
        });
    }
    void OnShownTime(std::uint32_t nTime) override {
        // A time that BreakDownKeyTime cannot break down leaves the last key time as it was.
        if (const std::optional<KeyTime> t = BreakDownKeyTime(nTime))
            w_.streams_->Status().lastKeyTime.Set(*t);
    }

    // FileAudioLink
    bool Playing() const override {
        const AudioFilePlayer& a = *w_.audioFile_;
        // True only while file audio is enabled, commanded to play, not yet fully decoded, and
        // listening is on for the sessions.
        return a.Enabled() && a.Command() == kAudioFileCmdPlay &&
               a.FramesDecoded() < a.TotalFrames() && w_.sessions_->m_bListenOn.load() != 0;
    }
    bool PictureAhead(std::uint64_t frame, std::uint64_t frameCount) const override {
        return PictureAheadOfSound(frame, frameCount, w_.audioFile_->TotalFrames(),
                                   w_.audioPlayer_->PlayedFrames());
    }
    void RestartFromStart() override {
        w_.audioFile_->ReopenAt(0);
    }

    void ResetGops() { gopMax_.fill(0); }

  private:
    MainDialog& w_;
    std::array<int, kFrameQueueSlots> gopMax_{};  // the stream thread's
    std::atomic<std::uint64_t> position_{0};
    std::atomic<std::uint64_t> count_{0};
    std::atomic<bool> sliderPending_{false};
};

// Defined here, where FilePlayHooks is a complete type, so the owning pointer can delete it.
void MainDialog::FilePlayHooksDeleter::operator()(FilePlayHooks* hooks) const {
    delete hooks;
}

void MainDialog::CreateFilePlay() {
    filePlayHooks_.reset(new FilePlayHooks(*this));
    // The same hooks object is the stream's frame sink and its audio link, so it is created first.
    fileStream_ = std::make_unique<FileStream>(*filePlayHooks_, filePlayHooks_.get());
    fileSlider_ = commands_->filePosition();
}

void MainDialog::OnButtonFileOpen() {
    // A press that stamp_ does not pass for kLongPressMs is ignored.
    if (!stamp_.Pass(kLongPressMs)) return;
    // Whatever plays now ends before the file is chosen.
    fileStream_->Stop();
    audioFile_->SetCommand(kAudioFileCmdIdle);
    const std::string folder = DataRoot();
    std::optional<std::string> path;
    if (options_.askVideoFile) {
        // When set, this supplies the path instead of the Qt dialog; an empty result counts as a
        // cancel.
        path = options_.askVideoFile(folder);
    } else {
        const QString chosen = QFileDialog::getOpenFileName(
            this, QString(), QString::fromStdString(folder), QStringLiteral("DVR Files (*.mpg)"));
        if (!chosen.isEmpty()) path = chosen.toStdString();
    }
    if (!path) {
        WriteLog("Cancel");
        return;
    }
    const int slot = view_.m_indexSelect.load();
    // File-play mode is entered only when the current slot is not already in it.
    if (modes_->ModeOf(slot) != ViewMode::kFilePlay) modes_->EnterFilePlayMode();
    fileSlider_->setValue(0);
    // The mode hears of the start only when the index was built and the stream started.
    if (StartFilePlay(*path)) modes_->OnFilePlayStarted();
}

bool MainDialog::StartFilePlay(const std::string& path) {
    fileStream_->Stop();
    // The old file's audio is closed before indexing, so nothing of it plays while the new file
    // loads.
    audioFile_->SetCommand(kAudioFileCmdClose);
    audioFile_->Stop();
    FrameIndex index;
    std::string error;
    if (!BuildFrameIndex(path, &index, &error)) {
        WriteLog("Fail FileIndexMaketVeltro");
        // On an index failure the builder's error text is shown and neither layout, slider nor
        // audio is touched.
        quenmar::ShowMessage(this, QString::fromStdString(error));
        return false;
    }
    const int slot = view_.m_indexSelect.load();
    // For example, a file whose highest channel is 3 switches the screen to kSplit4.
    layouts_->ChangeDisplayMode(LayoutForChannels(index.maxChannel));
    fileSlider_->setRange(0, static_cast<int>(std::min<std::uint64_t>(index.frameCount(),
                                                                      0x7FFFFFFF)));
    const std::string audioPath = AudioPathForVideo(path);
    WriteLog("Start Audio  %s", audioPath.c_str());
    // An empty audio path means the file has no sound, and video plays alone.
    if (!audioPath.empty()) audioFile_->Start(audioPath, slot);
    WriteLog("Success FileIndexMaketVeltro");
    // Clears the previous file's GOP values before the stream thread starts delivering.
    filePlayHooks_->ResetGops();
    if (!fileStream_->Start(path, std::move(index), slot, &error)) {
        // A stream start failure is only logged, with no message box, though the audio may already
        // have started.
        WriteLog("%s", error.c_str());
        return false;
    }
    return true;
}

void MainDialog::StopFilePlay() {
    // fileStream_ is null until CreateFilePlay has run.
    if (fileStream_) fileStream_->Stop();
}

}  // namespace quenmar
