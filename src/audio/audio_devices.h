#pragma once

// The sound devices as the audio engine sees them. Both directions carry 16 kHz mono 16-bit
// PCM in frames of 128 samples (256 bytes, 8 ms).
//
// An output pulls: while started it asks its source for the next 256 bytes whenever it has
// room, and plays what it gets (a source that gives nothing leaves the device to run dry).
// An input pushes: while started it hands each captured frame of 128 samples to its sink.
//
// Threads: Start and Stop are called on one controlling thread (the window's, or dvrctl's
// main thread). The source and the sink are called on the device's own thread, never after
// Stop has returned; they must not block for long and must not call Start or Stop.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace quenmar {

// Fills `buffer` (256 bytes) and returns how many bytes it filled: 256, or 0 for none.
using AudioOutputSource = std::function<std::size_t(std::span<std::uint8_t> buffer)>;
// One captured frame of 128 samples.
using AudioInputSink = std::function<void(std::span<const std::int16_t> frame)>;

class AudioOutputDevice {
  public:
    virtual ~AudioOutputDevice() = default;
    // Opens the device and starts pulling. False (and logged by the device) when it cannot
    // be opened; the device is then stopped.
    virtual bool Start(AudioOutputSource source) = 0;
    // Stops pulling and closes the device; returns once the source will not be called again.
    // Safe when not started.
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
};

class AudioInputDevice {
  public:
    virtual ~AudioInputDevice() = default;
    virtual bool Start(AudioInputSink sink) = 0;
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
};

}  // namespace quenmar
