// The main window's side of audio: the speaker and microphone toggles, the noise filter
// dialog, and what the view modes need of the audio file.

#include <QToolButton>

#include "audio/audio_setup_dialog.h"
#include "audio/qt_audio_devices_qt.h"
#include "base/log.h"
#include "media/layout_geometry.h"
#include "ui/command_panel_widget.h"
#include "ui/commands.h"
#include "ui/dark_style_widget.h"
#include "ui/main_window.h"
#include "ui/message_box_widget.h"

namespace quenmar {

// Adapter through which AudioCommands (as AudioHost) and local file play (as LocalPlayHooks) reach
// the window. It holds only a reference, so it must not outlive the MainDialog that owns it.
class MainDialog::AudioHooks : public AudioHost, public LocalPlayHooks {
  public:
    explicit AudioHooks(MainDialog& w) : w_(w) {}

    // AudioHost
    int CurrentSlot() const override { return w_.view_.m_indexSelect.load(); }
    bool IsConnected(int slot) const override { return w_.IsConnected(slot); }
    bool InFilePlay(int slot) const override { return w_.ViewModeOf(slot) == kViewFilePlay; }
    // Success means SendCommand returned a positive count; zero or a negative result counts as
    // failure.
    bool Send(int slot, const PktHdr& pkt) override {
        return w_.sessions_->SendCommand(slot, pkt) > 0;
    }
    void ShowMessage(const std::string& text) override {
        quenmar::ShowMessage(&w_, QString::fromStdString(text));
    }
    void ShowSpeaker(bool down) override { SetDown(kCmdSpeaker, down); }
    void ShowMicrophone(bool down) override { SetDown(kCmdMicrophone, down); }
    void SeekAudioToPicture() override {
        // The sound goes on from the block that belongs to the picture shown.
        if (!w_.fileStream_ || !w_.fileStream_->Running()) return;
        // No seek happens when AudioFrameForPicture gives no frame, so the audio file keeps its
        // position. The picture's current frame and frame count are weighed against the audio's
        // total and played frames.
        const std::optional<std::uint64_t> frame = AudioFrameForPicture(
            w_.fileStream_->CurrentFrame(), w_.fileStream_->FrameCount(),
            w_.audioFile_->TotalFrames(), w_.audioPlayer_->PlayedFrames());
        if (frame) w_.audioFile_->RequestSeek(*frame);
    }

    // LocalPlayHooks
    void SetFilePlayCommand(int command) override {
        if (w_.fileStream_) w_.fileStream_->SetAllCommands(command);
    }
    void StopFileStream() override {
        if (w_.fileStream_) w_.fileStream_->Stop();
    }
    void SetAudioFileCommand(int command) override { w_.audioFile_->SetCommand(command); }
    void QuitAudioFileThread() override { w_.audioFile_->Stop(); }
    bool AudioFileEnabled() const override {
        return w_.audioFile_->Running() && w_.audioFile_->Enabled();
    }
    // Talking counts as listening too, so StopListening's StopAll ends both.
    bool Listening() const override { return w_.audio_->listening() || w_.audio_->talking(); }
    void StopListening() override { w_.audio_->StopAll(); }
    void TrimReceivedAudio(int slot) override { w_.audioPlayer_->Clear(slot); }

  private:
    // Does nothing when there is no command panel or no button. The comparison leaves a button
    // that is already in the wanted state untouched.
    void SetDown(int id, bool down) {
        if (!w_.commands_) return;
        QToolButton* b = w_.commands_->Button(id);
        if (!b) return;
        b->setCheckable(true);
        if (b->isChecked() != down) b->setChecked(down);
    }

    MainDialog& w_;
};

// Defined here, where AudioHooks is a complete type, so the owning pointer can be declared with
// only a forward declaration.
void MainDialog::AudioHooksDeleter::operator()(AudioHooks* hooks) const {
    delete hooks;
}

// The hooks are made first because AudioCommands keeps a reference to them. audioPlayer_, talk_,
// sessions_, commands_ and recording_ are dereferenced without checks, so they must already exist.
// The option factories may replace the Qt sound output and input.
void MainDialog::CreateAudio() {
    audioHooks_.reset(new AudioHooks(*this));
    soundOut_ =
        options_.makeSoundOutput ? options_.makeSoundOutput() : std::make_unique<QtAudioOutput>();
    soundIn_ =
        options_.makeSoundInput ? options_.makeSoundInput() : std::make_unique<QtAudioInput>();
    audio_ =
        std::make_unique<AudioCommands>(*audioHooks_, *audioPlayer_, *talk_, *soundOut_, *soundIn_,
                                        sessions_->m_bListenOn, sessions_->m_bTalkOn);
    for (int id : {kCmdSpeaker, kCmdMicrophone}) {
        if (QToolButton* b = commands_->Button(id)) b->setCheckable(true);
    }
    // The AVI recording of the channel being listened to takes its sound along.
    RecordingControls::SoundTap tap;
    // Ignores slots outside 0 to kViewSlots-1 and any channel other than the one that slot is
    // listening to, so only the audible channel's sound goes into the WAV file.
    tap.start = [this](int slot, int channel, const std::string& wavPath) {
        if (slot < 0 || slot >= kViewSlots) return;
        if (view_.audioChannel[static_cast<std::size_t>(slot)].load() != channel) return;
        audioPlayer_->StartSoundTap(slot, channel, wavPath);
    };
    tap.stop = [this](int slot, int channel) { audioPlayer_->StopSoundTap(slot, channel); };
    recording_->SetSoundTap(std::move(tap));
}

LocalPlayHooks* MainDialog::LocalHooks() {
    return audioHooks_.get();
}

void MainDialog::OpenAudioSetup() {
    AudioSetupDialog dialog(audioPlayer_->noiseSettings(), this);
    ApplyDarkStyle(&dialog);
    if (dialog.exec() != QDialog::Accepted) return;
    const NoiseSettings settings = dialog.settings();
    if (!store_.WriteNoiseSettings(settings)) WriteLog("Noise settings could not be written");
    audioPlayer_->SetNoiseSettings(settings);
}

// Points the view's audio at the first channel of the page shown. For example, kSplit4 on page 2
// gives channel 8 and kSplit8 on page 1 gives 8; kSplit9 gives 7 on any page but the first and 0
// on the first. Group views, views out of range, unknown modes and channels outside 0 to
// kDvrChannels-1 change nothing.
void MainDialog::PickSplitAudioChannel(int mode) {
    const int v = layouts_->CurrentView();
    if (v < 0 || v >= kViewSlots || view_.m_bGroupView.load() != 0) return;
    const auto s = static_cast<std::size_t>(v);
    int channel = -1;
    switch (mode) {
        case kSplit1:
            channel = display_.singleChannel.load();
            break;
        case kSplit4:
            channel = 4 * display_.pageOf4[s].load();
            break;
        case kSplit9:
            channel = display_.pageOf9[s].load() != 0 ? 7 : 0;
            break;
        case kSplit8:
            channel = 8 * display_.pageOf8[s].load();
            break;
        default:
            return;
    }
    if (channel < 0 || channel >= kDvrChannels) return;
    view_.audioChannel[s].store(channel);
    LogSplitAudioChannel(mode, v, channel);
}

void MainDialog::OnMicrophoneReleased() {
    // A session thread: nothing queued for the DVR may follow the stop it sends next.
    talk_->End(view_.m_indexSelect.load(), false);
    // The window's part runs later through Post, after the stop has already gone out on this
    // thread.
    Post([this] { audio_->OnMicrophoneReleased(); });
}

void MainDialog::OnSpeakerReleased() {
    // Handled later through Post, like the microphone release.
    Post([this] { audio_->OnSpeakerReleased(); });
}

}  // namespace quenmar
