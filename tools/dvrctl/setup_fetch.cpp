/*
 * Sends one setup read and polls for its answer, ticking the keep-alive about once a second. A
 * non-camera kind finishes as soon as SetupGet reports the answer, taking the block from the
 * answer store. A camera read keeps polling CameraGather within the same poll budget. The result's
 * status tells why it ended, and SetupFetchMessage turns failures into printed text.
 */
#include "setup_fetch.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace dvrctl {
namespace {

using Clock = std::chrono::steady_clock;
using quenmar::SetupKind;

constexpr auto kTickInterval = std::chrono::seconds(1);

// Whether the camera records wanted are in.
class CameraGather {
  public:
    // Made before the read is sent: records counted from then on are the read's.
    CameraGather(const quenmar::AnswerStore& answers, int slot, int channel, int channels)
        : m_answers(answers),
          m_slot(slot),
          m_channel(channel),
          m_channels(channels),
          m_lastCount(answers.SetupCount(slot, SetupKind::kCamera)) {}

    // Fills `records` (indexed by channel) when done; `quietMs` ends a read of all channels
    // that has some records and got no more for that long.
    bool Done(int quietMs, std::vector<std::vector<std::uint8_t>>* records) {
        // Sized for the most channels, so records can be indexed by any channel below
        // kSetupCameraChannels even when the DVR has fewer.
        std::vector<std::vector<std::uint8_t>> got(quenmar::kSetupCameraChannels);
        int present = 0;
        for (int c = 0; c < m_channels; ++c) {
            got[static_cast<std::size_t>(c)] = m_answers.CameraRecord(m_slot, c);
            if (!got[static_cast<std::size_t>(c)].empty()) ++present;
        }
        bool done = false;
        // One channel is done as soon as the store holds its record.
        if (m_channel >= 0) {
            done = !got[static_cast<std::size_t>(m_channel)].empty();
        } else {
            const std::uint64_t count = m_answers.SetupCount(m_slot, SetupKind::kCamera);
            // A change in the store's camera count restarts the quiet clock; with quietMs 500,
            // some channels present and nothing new for 500 ms, the read is done with the records
            // it has.
            if (count != m_lastCount) {
                m_lastCount = count;
                m_lastRecord = Clock::now();
            }
            const bool quiet =
                present > 0 && Clock::now() - m_lastRecord >= std::chrono::milliseconds(quietMs);
            done = present == m_channels || quiet;
        }
        if (done) *records = std::move(got);
        return done;
    }

  private:
    const quenmar::AnswerStore& m_answers;
    const int m_slot;
    const int m_channel;
    const int m_channels;
    std::uint64_t m_lastCount;
    Clock::time_point m_lastRecord = Clock::now();
};

}  // namespace

SetupFetch FetchSetup(Run& r, quenmar::SetupLink& link, SetupKind kind, int channel,
                      const SetupFetchWaits& waits) {
    SetupFetch result;
    quenmar::AnswerStore& answers = r.sessions.Answers();
    const quenmar::DvrSlot& slot = r.sessions.Slot(r.slot);
    // Clamped to 0..kSetupCameraChannels so CameraGather's loop stays within its vector.
    const int channels = std::clamp(slot.m_nMaxChannel.load(), 0, quenmar::kSetupCameraChannels);
    CameraGather gather(answers, r.slot, channel, channels);

    quenmar::SetupGet get(link, answers, r.slot, kind, waits.get);
    // A truthy Start result means the read was not sent.
    if (get.Start()) {
        result.status = SetupFetch::Status::kSendFailed;
        return result;
    }
    bool answered = false;
    Clock::time_point nextTick = Clock::now() + kTickInterval;
    // polls counts every pass, before and after the answer, so a camera read's gathering uses
    // whatever remains of waits.get.polls.
    for (int polls = 0;; ++polls) {
        if (!answered) {
            const std::optional<quenmar::SetupGetResult> done = get.Poll();
            if (done == quenmar::SetupGetResult::kTimedOut) return result;  // kTimedOut
            answered = done == quenmar::SetupGetResult::kOk;
        }
        if (answered) {
            if (kind != SetupKind::kCamera) {
                result.block = answers.Setup(r.slot, kind);
                result.status = SetupFetch::Status::kOk;
                return result;
            }
            if (gather.Done(waits.cameraQuietMs, &result.records)) {
                result.status = SetupFetch::Status::kOk;
                return result;
            }
            // The first record raised the flag; the rest share the read's wait.
            if (polls >= waits.get.polls) return result;  // kTimedOut
        }
        if (r.Stopped()) {
            result.status = SetupFetch::Status::kStopped;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(get.PollIntervalMs()));
        // The tick is due by the clock, not by the poll count, so a long poll interval still ticks
        // about once a second; nextTick advances by whole seconds from its start.
        if (Clock::now() < nextTick) continue;
        nextTick += kTickInterval;
        // A lost slot ends the fetch as kLost; Tick has already printed "Connection lost".
        if (!r.Tick()) {
            result.status = SetupFetch::Status::kLost;
            return result;
        }
    }
}

std::string SetupFetchMessage(SetupFetch::Status status) {
    switch (status) {
        case SetupFetch::Status::kSendFailed:
            return quenmar::kSetupSendError;
        case SetupFetch::Status::kTimedOut:
            return quenmar::kSetupTimeOut;
        case SetupFetch::Status::kStopped:
            return "Stopped";
        // Other statuses, such as kOk and kLost, give an empty text.
        default:
            return {};
    }
}

}  // namespace dvrctl
