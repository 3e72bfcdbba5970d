#pragma once

// What a record run has done per channel, learnt from the recorders' events and the raw
// recording's reports. Prints each file as it is finished and each failure as it is learnt:
//   stdout  "CH03 frames=150 fps=30 bytes=1234567 PATH"      (an AVI file or part)
//           "CH03 frames=150 HDRPATH RAWPATH"                 (a raw recording's pair)
//   stderr  the recorders' messages, "CH05: no key frame", and a file that could not be
//           finished.
// A channel is done when its recording ended for good (its frame limit, a stop, a failure)
// or when the run stopped waiting for its first key frame; a split into the next part is not
// an end.
//
// Threads: dvrctl's main thread only.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "record/avi_recorder.h"
#include "record/raw_recorder.h"
#include "record_events.h"

namespace dvrctl {

std::string FormatAviFileLine(const quenmar::AviFileReport& report);
std::string FormatRawFileLine(const quenmar::RawChannelReport& report);

class RecordProgress {
  public:
    // `wanted`: bit c for each channel c asked to record.
    RecordProgress(std::uint32_t wanted, std::ostream& out, std::ostream& err);

    void Apply(const RecordEvent& event);
    // The raw recording's pairs, once it is off.
    void ApplyRaw(const std::vector<quenmar::RawChannelReport>& reports);
    // Stops waiting for `channel`'s first key frame.
    void GiveUp(int channel);

    // Wanted channels whose recording has not started and is not done.
    std::uint32_t NotStarted() const;
    bool AllDone() const;
    // Names each wanted channel that never started (and did not fail otherwise):
    // "CHnn: no key frame".
    void ReportNeverStarted();
    // Something could not be recorded or written.
    bool failed() const { return m_failed; }

  private:
    struct Channel {
        bool started = false;
        bool done = false;
        bool failed = false;  // its own failure was already printed
    };
    Channel* Find(int channel);
    void Fail(Channel* channel);

    const std::uint32_t m_wanted;
    std::ostream& m_out;
    std::ostream& m_err;
    std::array<Channel, quenmar::kRecordChannels> m_channels{};
    bool m_failed = false;
};

}  // namespace dvrctl
