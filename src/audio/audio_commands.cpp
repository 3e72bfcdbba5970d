/*
 * Implements the speaker and microphone toggles on top of the AudioHost, the player, the talk
 * sender and the two sound devices. The start methods set the local state, the shared flag and the
 * device. The stop methods stop the device first and then send the DVR's stop only if the shared
 * flag was still set. The Released variants undo only the local side, for when the session code
 * has already sent the stop.
 */
#include "audio/audio_commands.h"

#include "base/log.h"
#include "media/layout_geometry.h"

namespace quenmar {

AudioCommands::AudioCommands(AudioHost& host, AudioPlayer& player, TalkSender& talk,
                             AudioOutputDevice& output, AudioInputDevice& input,
                             std::atomic<int>& listenFlag, std::atomic<int>& talkFlag)
    : m_host(host),
      m_player(player),
      m_talk(talk),
      m_output(output),
      m_input(input),
      m_listenFlag(listenFlag),
      m_talkFlag(talkFlag) {}

AudioCommands::~AudioCommands() {
    // Stopping both devices here means their callbacks, which capture this, cannot run after
    // destruction. No stop commands are sent.
    StopInput();
    StopOutput();
}

void AudioCommands::OnButtonSpk() {
    if (m_listening) {
        StopListen();
    } else {
        StartListen();
    }
}

void AudioCommands::OnButtonMic() {
    const int slot = m_host.CurrentSlot();
    // A talk under way can always be stopped, even once the DVR is no longer connected.
    if (!m_talking && !m_host.IsConnected(slot)) {
        m_host.ShowMessage("Please connect DVR.");
        return;
    }
    if (m_talking) {
        StopTalk();
    } else {
        StartTalk();
    }
}

void AudioCommands::StartListen() {
    if (m_listening) return;
    const int slot = m_host.CurrentSlot();
    m_listening = true;
    m_listenSlot = slot;
    m_listenFlag.store(1);
    m_player.Clear(slot);
    m_player.SetKeepAlive(true);
    m_host.ShowSpeaker(true);
    // In local file play no request goes to the DVR and the audio file is moved to the picture
    // instead. StopListen then sends no AUDIO_REQ_STOP.
    m_listenedToDvr = !m_host.InFilePlay(slot);
    if (m_listenedToDvr) {
        m_player.RestartStream(slot);
        if (!m_host.Send(slot, MakeRepeatPacket(AUDIO_REQ_START))) {
            WriteLog("Error Send AUDIO_REQ_START %d", slot);
        }
    } else {
        m_host.SeekAudioToPicture();
    }
    m_output.Start(
        [this](std::span<std::uint8_t> buffer) { return m_player.FillPlayBuffer(buffer); });
}

void AudioCommands::StopListen() {
    if (!m_listening) return;
    const int slot = m_listenSlot;
    StopOutput();
    m_host.ShowSpeaker(false);
    // exchange clears the shared flag and reports whether the session code had already released
    // it. The stop is sent only when the flag was still set and the listen went to a DVR.
    if (m_listenFlag.exchange(0) != 0 && m_listenedToDvr) {
        if (!m_host.Send(slot, MakeRepeatPacket(AUDIO_REQ_STOP))) {
            WriteLog("Error Send AUDIO_REQ_STOP %d", slot);
        }
    }
    m_player.Clear(slot);
}

void AudioCommands::StartTalk() {
    if (m_talking) return;
    const int slot = m_host.CurrentSlot();
    m_talking = true;
    m_talkSlot.store(slot);
    m_talkFlag.store(1);
    m_talk.Begin(slot, true);
    m_host.ShowMicrophone(true);
    m_input.Start(
        [this](std::span<const std::int16_t> frame) { m_talk.Capture(m_talkSlot.load(), frame); });
}

void AudioCommands::StopTalk() {
    if (!m_talking) return;
    const int slot = m_talkSlot.load();
    // The input stops before End, so no captured frame is handed to the talk sender after the talk
    // ends.
    StopInput();
    m_host.ShowMicrophone(false);
    m_talk.End(slot, m_talkFlag.exchange(0) != 0);
}

void AudioCommands::StopAll() {
    StopTalk();
    StopListen();
}

void AudioCommands::OnSpeakerReleased() {
    if (!m_listening) return;
    const int slot = m_listenSlot;
    StopOutput();
    m_host.ShowSpeaker(false);
    m_player.Clear(slot);
}

void AudioCommands::OnMicrophoneReleased() {
    if (!m_talking) return;
    const int slot = m_talkSlot.load();
    StopInput();
    // Passes false, the value StopTalk passes when the shared flag was already cleared.
    m_talk.End(slot, false);
    m_host.ShowMicrophone(false);
}

void AudioCommands::StopOutput() {
    m_output.Stop();
    m_player.SetKeepAlive(false);
    m_listening = false;
    m_listenSlot = -1;
}

void AudioCommands::StopInput() {
    m_input.Stop();
    m_talking = false;
}

void LogSplitAudioChannel(int splitMode, int slot, int channel) {
    const char* name = nullptr;
    switch (splitMode) {
        case kSplit1:
            name = "1div";
            break;
        case kSplit4:
            name = "4div";
            break;
        case kSplit9:
            name = "9Div";
            break;
        case kSplit8:
            name = "8div";
            break;
        default:
            // Any other split mode logs nothing.
            return;
    }
    WriteLog("%s Audio_Channel[%d] = %d", name, slot, channel);
}

}  // namespace quenmar
