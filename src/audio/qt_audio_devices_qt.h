#pragma once

// The viewer's sound devices on Qt Multimedia (PulseAudio on Linux): the default output
// and input, 16 kHz mono 16-bit PCM.
//
// The output pulls: the sink reads a QIODevice whose reads ask the source for 256 bytes at
// a time; Qt keeps about 16 such buffers queued (128 ms), so the latency stays bounded.
// When the source runs dry the sink idles and the device asks the source again every few
// milliseconds until it gives data. The input pushes: captured bytes are gathered into
// frames of exactly 128 samples, each handed to the sink.
//
// Threads: Start, Stop, Running and destruction belong to one controlling thread (the
// window's), which must have created the QCoreApplication and keep it alive longer than
// the device. Each device owns an audio thread, a QThread whose event loop creates, drives
// and destroys the QAudioSink or QAudioSource, so a busy window never starves the sound;
// the source or sink is called only there. Stop closes a gate that every call of the
// source or sink passes under a mutex: once Stop returns they are never called again, and
// the device itself is closed on the audio thread right after. So the controlling thread
// must not call Stop while holding a lock that the source or sink takes.
//
// The first Start asks Qt for the default device on the controlling thread; that is where
// Qt's PulseAudio connection then lives and reconnects after the server restarts.

#include <memory>

#include "audio/audio_devices.h"

namespace quenmar {

struct QtAudioOptions {
    // What Qt keeps queued towards the server: 16 buffers of 256 bytes (128 ms).
    int outputBufferBytes = 16 * 256;
    // How much the server gathers before the input is woken (4 frames, 32 ms).
    int inputBufferBytes = 4 * 256;
    // How often a dry output asks its source again.
    int dryRetryMs = 8;
    // Longest wait for the audio thread to open the device; Start fails after it.
    int openLimitMs = 10000;
};

class QtAudioOutput final : public AudioOutputDevice {
  public:
    explicit QtAudioOutput(QtAudioOptions options = {});
    ~QtAudioOutput() override;
    QtAudioOutput(const QtAudioOutput&) = delete;
    QtAudioOutput& operator=(const QtAudioOutput&) = delete;

    // Starting a running output restarts it with the new source.
    bool Start(AudioOutputSource source) override;
    void Stop() override;
    // True from a successful Start until Stop, or until the device fails while playing.
    bool Running() const override;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class QtAudioInput final : public AudioInputDevice {
  public:
    explicit QtAudioInput(QtAudioOptions options = {});
    ~QtAudioInput() override;
    QtAudioInput(const QtAudioInput&) = delete;
    QtAudioInput& operator=(const QtAudioInput&) = delete;

    // Starting a running input restarts it with the new sink.
    bool Start(AudioInputSink sink) override;
    void Stop() override;
    bool Running() const override;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace quenmar
