#pragma once

// The speaker and microphone toggles of the window (and of dvrctl): listening to the current
// DVR's selected channel and talking back to it.
//
// Listening: the slot's list is emptied and its decoder restarted, AUDIO_REQ_START goes to the
// DVR (not in local file play, where the sound comes from the audio file), the output starts
// pulling from the player, which plays silence while nothing is queued. Stopping reverses it
// with AUDIO_REQ_STOP. Talking: the talk sender sends TALK_REQ_START, the microphone starts
// and each of its frames is encoded and queued; stopping ends the microphone and empties the
// queue before TALK_REQ_STOP goes out, so no talk data follows the stop. A slot change, a mode
// change, a connect, a disconnect and the exit stop both. A device that cannot be opened is
// logged by the device; the toggle keeps its state, as the operator set it.
//
// The session code keeps its own record of both toggles (listenFlag / talkFlag: it sends the
// stops itself when it connects or disconnects and then calls OnSpeakerReleased /
// OnMicrophoneReleased).
//
// Threads: the controlling thread (the window's). The devices call the player and the talk
// sender on their own threads. (A session thread that releases the microphone may empty the
// talk queue at once through TalkSender::End, which any thread may call.)

#include <atomic>
#include <string>

#include "audio/audio_devices.h"
#include "audio/audio_player.h"
#include "audio/talk_sender.h"
#include "net/packet.h"

namespace quenmar {

class AudioHost {
  public:
    virtual ~AudioHost() = default;
    virtual int CurrentSlot() const = 0;
    virtual bool IsConnected(int slot) const = 0;
    virtual bool InFilePlay(int slot) const = 0;
    // A command packet on the slot's command connection.
    virtual bool Send(int slot, const PktHdr& pkt) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void ShowSpeaker(bool down) = 0;
    virtual void ShowMicrophone(bool down) = 0;
    // Local file play: moves the audio file to the picture shown (listening starts there).
    virtual void SeekAudioToPicture() {}
};

class AudioCommands {
  public:
    AudioCommands(AudioHost& host, AudioPlayer& player, TalkSender& talk, AudioOutputDevice& output,
                  AudioInputDevice& input, std::atomic<int>& listenFlag,
                  std::atomic<int>& talkFlag);
    ~AudioCommands();

    void OnButtonSpk();
    void OnButtonMic();
    void StartListen();
    void StopListen();
    void StartTalk();
    void StopTalk();
    // Slot or mode change, exit: both stop (with their stop commands).
    void StopAll();
    // The session code released a toggle and sent its stop itself.
    void OnSpeakerReleased();
    void OnMicrophoneReleased();

    bool listening() const { return m_listening; }
    bool talking() const { return m_talking; }
    int listenSlot() const { return m_listenSlot; }

  private:
    void StopOutput();
    void StopInput();

    AudioHost& m_host;
    AudioPlayer& m_player;
    TalkSender& m_talk;
    AudioOutputDevice& m_output;
    AudioInputDevice& m_input;
    std::atomic<int>& m_listenFlag;
    std::atomic<int>& m_talkFlag;

    bool m_listening = false;
    int m_listenSlot = -1;
    bool m_listenedToDvr = false;  // AUDIO_REQ_START was sent (not file play)
    bool m_talking = false;
    std::atomic<int> m_talkSlot{-1};  // read by the microphone's thread
};

// The split buttons pick the channel of the new layout's first pane as the audio channel:
// logs "1div Audio_Channel[%d] = %d" (and 4div, 8div, 9Div) for those layouts.
void LogSplitAudioChannel(int splitMode, int slot, int channel);

}  // namespace quenmar
