/*
 * Keeps, for each wanted channel, whether its recording started, finished or failed, and prints a
 * line per finished file on out and each problem on err. The record loop calls Apply as events
 * arrive and polls AllDone and NotStarted. It calls GiveUp for channels past the key-frame
 * deadline, ApplyRaw after a raw recording stops, and ReportNeverStarted last. Any failure sets
 * m_failed, which decides the exit status.
 */
#include "record_progress.h"

#include "run_context.h"

namespace dvrctl {

// Example: channel name then " frames=250 fps=25 bytes=1048576 " and the file path.
std::string FormatAviFileLine(const quenmar::AviFileReport& r) {
    return ChannelName(r.channel) + " frames=" + std::to_string(r.frames) +
           " fps=" + std::to_string(r.fps) + " bytes=" + std::to_string(r.bytes) + " " + r.path;
}

std::string FormatRawFileLine(const quenmar::RawChannelReport& r) {
    return ChannelName(r.channel) + " frames=" + std::to_string(r.frames) + " " + r.headerPath +
           " " + r.dataPath;
}

RecordProgress::RecordProgress(std::uint32_t wanted, std::ostream& out, std::ostream& err)
    : m_wanted(wanted), m_out(out), m_err(err) {}

// Returns null for any channel outside 0..kRecordChannels-1, including the -1 of a raw failure, so
// every caller checks for null.
RecordProgress::Channel* RecordProgress::Find(int channel) {
    if (channel < 0 || channel >= quenmar::kRecordChannels) return nullptr;
    return &m_channels[static_cast<std::size_t>(channel)];
}

// The run fails even without a channel. Marking the channel done keeps AllDone from waiting for
// it, and marking it failed keeps ReportNeverStarted from reporting it twice.
void RecordProgress::Fail(Channel* channel) {
    m_failed = true;
    if (channel == nullptr) return;
    channel->failed = true;
    channel->done = true;
}

void RecordProgress::Apply(const RecordEvent& e) {
    Channel* ch = Find(e.channel);
    switch (e.kind) {
        case RecordEvent::Kind::kAviStarted:
            if (ch) ch->started = true;
            break;
        case RecordEvent::Kind::kAviFinished:
            // An empty path means the file could not be finished.
            if (e.report.path.empty()) {
                // The temporary file stays beside the destination; recover finishes it.
                m_err << ChannelName(e.channel) << ": the AVI file could not be finished ("
                      << e.report.frames << " frames); dvrctl recover --dir on its folder "
                      << "finishes it\n";
                Fail(ch);
            } else {
                m_out << FormatAviFileLine(e.report) << "\n" << std::flush;
            }
            // A split closes one file while the channel goes on recording into the next, so only
            // other end reasons finish the channel.
            if (ch && e.report.reason != quenmar::AviEndReason::kSplit) ch->done = true;
            break;
        case RecordEvent::Kind::kAviFailed:
            m_err << e.text << "\n";
            Fail(ch);
            break;
        case RecordEvent::Kind::kRawFailed:
            m_err << e.text << "\n";
            // Every channel has ended with it; none is reported again as never started.
            m_failed = true;
            for (Channel& c : m_channels)
                c.done = c.failed = true;
            break;
        case RecordEvent::Kind::kRawChannelStopped:
            m_err << ChannelName(e.channel) << ": " << e.text << "\n";
            Fail(ch);
            break;
    }
}

void RecordProgress::ApplyRaw(const std::vector<quenmar::RawChannelReport>& reports) {
    for (const quenmar::RawChannelReport& r : reports) {
        Channel* ch = Find(r.channel);
        // A channel with a raw report counts as started, so ReportNeverStarted does not blame it.
        if (ch) ch->started = true;
        m_out << FormatRawFileLine(r) << "\n";
        if (r.failed) Fail(ch);
    }
    m_out << std::flush;
}

void RecordProgress::GiveUp(int channel) {
    // Only a channel that never started is finished this way. It stays unfailed, so
    // ReportNeverStarted still reports "no key frame" for it and fails the run.
    if (Channel* ch = Find(channel); ch && !ch->started) ch->done = true;
}

// Wanted, not started and not done. With wanted 0b101 and channel 0 started, the result is 0b100.
std::uint32_t RecordProgress::NotStarted() const {
    std::uint32_t mask = 0;
    for (int c = 0; c < quenmar::kRecordChannels; ++c) {
        const Channel& ch = m_channels[static_cast<std::size_t>(c)];
        if ((m_wanted & (1u << c)) != 0 && !ch.started && !ch.done) mask |= 1u << c;
    }
    return mask;
}

// With no wanted channel this is true at once.
bool RecordProgress::AllDone() const {
    for (int c = 0; c < quenmar::kRecordChannels; ++c) {
        if ((m_wanted & (1u << c)) != 0 && !m_channels[static_cast<std::size_t>(c)].done) {
            return false;
        }
    }
    return true;
}

void RecordProgress::ReportNeverStarted() {
    for (int c = 0; c < quenmar::kRecordChannels; ++c) {
        Channel& ch = m_channels[static_cast<std::size_t>(c)];
        // Skips unwanted channels, channels that started, and channels whose failure was already
        // printed.
        if ((m_wanted & (1u << c)) == 0 || ch.started || ch.failed) continue;
        m_err << ChannelName(c) << ": no key frame\n";
        m_failed = true;
    }
}

}  // namespace dvrctl
