#pragma once

// The display state the receive threads consult for every frame, and the per-channel status
// they leave behind for the captions.
//
// ViewState: owned by the window thread, which is its only writer apart from m_indexSelect and
// m_bWaitKey (also written by the session code while it connects or disconnects) and
// talkPacketsSent (counted by the talk-back sender, taken by the statistics). The command and
// stream receive threads read it without locks: every field is an atomic, read one at a time.
// A group table row that changes while a frame is being placed may be seen half old, half new;
// the layout change that comes with it empties the queues anyway.
//
// ReceiverStatus: written by the stream receive threads (each writes only its own slot's
// entries, except the AVI states which the window thread also writes, through the
// compare-and-exchange helpers), read by the window thread for the captions and the AVI frame
// rate.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace quenmar {

inline constexpr int kViewSlots = 5;
inline constexpr int kViewGroups = 3;
inline constexpr int kGroupPanes = 17;
inline constexpr int kStatusChannels = 17;
inline constexpr int kNoGroupEntry = -1;

struct ViewState {
    ViewState();
    ViewState(const ViewState&) = delete;
    ViewState& operator=(const ViewState&) = delete;

    std::atomic<int> m_indexSelect{0};  // the current DVR slot
    std::atomic<int> m_bGroupView{0};   // a group is shown (group mode)
    std::atomic<int> m_nCurGroup{0};    // 0..2
    // Per group, the pane contents: 16 * slot + channel, or kNoGroupEntry.
    std::array<std::array<std::atomic<int>, kGroupPanes>, kViewGroups> groupTable;
    // Per group: 1 when the group's captions are off.
    std::array<std::atomic<int>, kViewGroups> groupCaptionOff{};
    std::atomic<int> m_bMultiDvrView{0};
    // The selected pane's channel; 16 * slot + channel in the multi-DVR view.
    std::atomic<int> m_nSelChannel{0};
    // Per slot: the channel whose audio block is played, and the channel whose group length
    // gives the AVI frame rate.
    std::array<std::atomic<int>, kViewSlots> audioChannel{};
    std::array<std::atomic<int>, kViewSlots> selectedChannel{};
    std::atomic<int> m_bRecording{0};  // local recording on
    std::atomic<int> m_bShowStats{0};  // the statistics line is wanted
    std::atomic<int> m_bWaitKey{0};    // decoders show nothing until the next key frame
    // Talk-back packets sent since the last statistics line.
    std::atomic<int> talkPacketsSent{0};

    // Sets a whole group row; entries outside 0..79 are stored as kNoGroupEntry.
    void SetGroupRow(int group, const std::array<int, kGroupPanes>& entries);
};

// AVI recording state of one channel of one slot.
inline constexpr int kAviIdle = 0;
inline constexpr int kAviStartRequested = 1;
inline constexpr int kAviRecording = 2;
inline constexpr int kAviStopRequested = 3;

// A broken-down time: second, minute, hour, day of month, month 0..11, years since 1900,
// weekday, day of year, daylight-saving flag.
using KeyTime = std::array<int, 9>;

// The time shown for a key frame: nTime - 18000 seconds broken down as UTC. nullopt when the
// value cannot be broken down.
std::optional<KeyTime> BreakDownKeyTime(std::uint32_t nTime);

// A KeyTime shared between threads; the nine fields always change together.
class KeyTimeCell {
  public:
    void Set(const KeyTime& t);
    KeyTime Get() const;

  private:
    mutable std::mutex m_mutex;
    KeyTime m_time{};  // guarded by m_mutex
};

struct ReceiverStatus {
    ReceiverStatus() = default;
    ReceiverStatus(const ReceiverStatus&) = delete;
    ReceiverStatus& operator=(const ReceiverStatus&) = delete;

    // [slot][channel]: the latest frame's motion and sensor flags.
    std::array<std::array<std::atomic<int>, kStatusChannels>, kViewSlots> motionFlag{};
    std::array<std::array<std::atomic<int>, kStatusChannels>, kViewSlots> sensorFlag{};
    // [slot][channel]: P frames since the last I frame, and the most seen.
    std::array<std::array<std::atomic<int>, 16>, kViewSlots> gopCount{};
    std::array<std::array<std::atomic<int>, 16>, kViewSlots> gopMax{};
    // [slot][channel]: kAviIdle .. kAviStopRequested, and whether a file was started.
    std::array<std::array<std::atomic<int>, 16>, kViewSlots> aviState{};
    std::array<std::array<std::atomic<int>, 16>, kViewSlots> aviStarted{};
    // The current DVR's last key frame time, and those of slots 0..2 in the multi-DVR view.
    KeyTimeCell lastKeyTime;
    std::array<KeyTimeCell, 3> lastKeyTimeOf;
    // [slot][channel]: video frames read whole off the media connection with a valid channel,
    // and how many of them went into a frame queue (the rest belong to no pane of the current
    // view). Statistics for diagnostics and benchmarks: counted with relaxed increments by the
    // slot's stream receive thread, readable by any thread at any time; never reset.
    std::array<std::array<std::atomic<std::uint64_t>, 16>, kViewSlots> framesReceived{};
    std::array<std::array<std::atomic<std::uint64_t>, 16>, kViewSlots> framesQueued{};
};

}  // namespace quenmar
