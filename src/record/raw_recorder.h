#pragma once

// Raw recording: the frames of one DVR slot written as received, per channel c into a pair of
// files in the recording folder: "RecHdr%02d.dat" (70-byte entries: the 66-byte frame record
// as received, then the u32 little-endian offset of the frame's bytes in the data file) and
// "RecRaw%02d.dat" (the frames' bytes, concatenated). A channel's pair is opened at its first
// key frame; an earlier pair that holds anything is first renamed
// "RecHdr%02d_YYYYmmdd_HHMMSS.dat" / "RecRaw%02d_YYYYmmdd_HHMMSS.dat" (its last change), so no
// recording is ever truncated. A channel stops before its data file would pass 4 GiB - 1 bytes
// (the offsets are 32-bit) and when a write fails.
//
// The recording is bound to the slot given at Start; frames of other slots are ignored.
//
// Messages: when a pair cannot be opened the whole recording stops with
// "파일을 여는중 에러 발생, 레코딩 작업을 종료합니다." (to the observer, and the log).
//
// Frames with a channel outside 0..15, or whose szData does not match the bytes handed over,
// are dropped (the first of each kind in a recording is logged).
//
// Threads: Append runs on the stream receive threads; Start, Stop and the queries on any
// thread. One lock guards the recording and is held while a frame is written; observer calls
// are made after it is released, on the receive thread whose frame caused them (so one may
// still arrive just after a Stop on another thread has returned).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/media_sinks.h"
#include "media/video_header.h"

namespace quenmar {

inline constexpr std::string_view kRawOpenErrorMessage =
    "파일을 여는중 에러 발생, 레코딩 작업을 종료합니다.";
inline constexpr std::uint64_t kRawMaxDataBytes = 4294967295ull;
inline constexpr std::size_t kRawIndexEntrySize = 70;

// The 70-byte header file entry.
std::array<std::uint8_t, kRawIndexEntrySize> RawIndexEntry(const VideoHeader& header,
                                                           std::uint32_t offset);

struct RawChannelReport {
    int channel = 0;
    std::uint32_t frames = 0;
    std::uint64_t dataBytes = 0;
    std::string headerPath;
    std::string dataPath;
    bool failed = false;  // stopped by a write error or the size limit
};

class RawRecorderObserver {
  public:
    virtual ~RawRecorderObserver() = default;
    // The recording stopped on its own (a pair could not be opened); `message` is for the
    // operator.
    virtual void OnRawRecordingFailed(const std::string& /*message*/) {}
    // One channel stopped on its own (write error, size limit); the others go on.
    virtual void OnRawChannelStopped(int /*channel*/, const std::string& /*why*/) {}
};

struct RawRecorderOptions {
    // A channel stops before its data file would grow past this; lower only in tests.
    std::uint64_t maxDataBytes = kRawMaxDataBytes;
};

class RawRecorder final : public LocalRecordSink {
  public:
    explicit RawRecorder(RawRecorderOptions options = {}, RawRecorderObserver* observer = nullptr);
    ~RawRecorder() override;  // closes every file

    // Starts recording slot `slot` into `folder` (created when missing). False when already
    // recording or the folder cannot be made.
    bool Start(int slot, const std::string& folder);
    // Closes every file; one report per channel that was opened (also after the recording
    // stopped on its own, until the next Start).
    std::vector<RawChannelReport> Stop();
    bool Active() const;
    int Slot() const;  // -1 when not recording

    // LocalRecordSink: a frame of `slot` with its record as received.
    void Append(int slot, const VideoHeader& header,
                std::span<const std::uint8_t> payload) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace quenmar
