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
// the devices. The QAudioSink and QAudioSource objects live on the sound thread, a QThread
// with an event loop that creates, drives and destroys them, so a busy window never
// starves the sound; the source and the sink are called only there. It is one thread for
// all devices: Qt (6.4) runs every PulseAudio stream of a process over one connection that
// belongs to the thread that opened the first stream, and frees it, when the server goes
// away, right after telling the streams, so streams on other threads could still be using
// it. All Qt sound streams of the program must therefore go through these classes. The
// sound thread is made on the first Start and ended and joined when the QCoreApplication
// is destroyed. It also asks Qt for the default devices (nothing else should ask Qt for
// devices first), so that Qt's device list and its stream connection both belong to it and
// are renewed together, a few seconds after the server comes back, whatever the window
// thread is doing. (Qt 6.4 stops renewing them for good if it once finds no server at all
// when it tries; Start then fails, with a log line, until the program is restarted.)
//
// Stop closes a gate that every call of the source or sink passes under a mutex: once Stop
// returns they are never called again, and the device is closed on the sound thread right
// after. So the controlling thread must not call Stop while holding a lock that the source
// or sink takes. Destruction stops the device and waits until the sound thread has closed
// it. Every wait for the sound thread is bounded (QtAudioOptions): a sound thread held up
// inside Qt makes Start fail with a log line, and never hangs the window.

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
    // Longest wait for the sound thread to open the device; Start fails after it.
    int openLimitMs = 10000;
    // Longest wait at destruction for the sound thread to close the device; after it the
    // device is left to that thread.
    int endLimitMs = 10000;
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
