/*
 * Runs one thread that walks a recording's frame index, reads each record again from the file and
 * hands it to a sink, paced by one command word per channel. Start sets up the thread's own state
 * and launches ThreadFileStream. Each round, ThreadFileStream calls Act for every channel the
 * index holds, then sleeps until the earliest time any of them asked for, a stop, or a Wake. Act
 * hands the channel to Play, Step or a one-shot action. All of these move through the one shared
 * m_currentFrame by way of DeliverCurrent, and WriteBack replaces a command only while it is still
 * the one acted on.
 */
#include "playback/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/byte_order.h"
#include "base/file_io.h"
#include "base/log.h"
#include "media/mpeg4_header.h"

namespace quenmar {
namespace {

constexpr int kChannels = kBackupChannels;
// A record is its length word followed by the frame header; both are read together before the
// payload.
constexpr std::size_t kRecordHead = kBackupLengthSize + kBackupFrameHeaderSize;
// The two bytes after the 64 a DVR sends mark a frame read from a file.
constexpr std::uint16_t kFileFrameMark = 0x0201;
// A pacer this late (the machine stalled) starts its schedule afresh rather than firing the
// missed frames off in a burst the frame queue could not hold.
constexpr std::int64_t kMaxLatenessMs = 1000;

// Delays between steps, and also before the first step of a newly given step command.
constexpr std::int64_t kBackStepMs = 10;
constexpr std::int64_t kFastBackStepMs = 1;
constexpr std::int64_t kNextMoveStepMs = 20;
constexpr std::int64_t kForwardStepMs = 10;

bool ValidChannel(int c) {
    return c >= 0 && c < kChannels;
}

// Rebuilds the header a live frame would carry. nKeyIndex is 0 for a key frame, nFrameType holds
// the frames since the last key frame, bMotion holds the slot, and reserved64 holds the file-frame
// mark.
VideoHeader FileVideoHeader(const FileFrameWords& w, std::uint32_t size, std::uint32_t sinceKey,
                            int slot) {
    VideoHeader h;
    h.szData = size;
    h.nKeyIndex = w.frame.keyFrame ? 0 : 1;
    h.nFrameType = sinceKey;
    h.bMotion = static_cast<std::uint32_t>(slot);
    h.bSensor = 0;
    h.nChannel = static_cast<std::uint32_t>(w.frame.channel);
    h.nWidth = w.frame.width;
    h.nHeight = w.frame.height;
    h.bInterlace = w.frame.interlaced ? 1 : 0;
    h.reserved36 = 0;
    h.nRateDivisor = w.rateDivisor;
    h.bMP4P = 0;
    h.reserved48 = w.word32;
    h.reserved52 = w.word28;
    h.nTime = w.time;
    h.reserved60 = w.word24;
    h.reserved64 = kFileFrameMark;
    return h;
}

}  // namespace

FileStream::FileStream(FileFrameSink& sink, FileAudioLink* audio, StreamClock* clock)
    : m_sink(sink), m_audio(audio), m_clock(clock != nullptr ? *clock : m_steady) {}

FileStream::~FileStream() {
    // Joining here keeps the thread from touching members after they are destroyed.
    Stop();
}

bool FileStream::Start(const std::string& path, FrameIndex index, int slot, std::string* error) {
    // A running stream is ended first, so the thread never sees the members below change under it.
    Stop();
    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    // An empty index is refused before the file is opened, so no descriptor is left open.
    if (index.entries.empty()) return fail("no frame records");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const std::string why = std::strerror(errno);
        WriteLog("File Open error");
        return fail(why);
    }
    // Everything below belongs to the stream thread once it starts.
    m_fd = fd;
    m_slot = slot;
    m_index = std::move(index);
    // Fresh pacers, first-frame flags and key counts mean a new file starts each channel on a new
    // schedule, and its first frame again gets the stream header.
    m_pacers = {};
    m_firstFrame.fill(true);
    m_sinceKey.fill(0);
    m_currentFrame.store(0);
    m_frameCount.store(m_index.frameCount());
    m_delivered.store(0);
    m_skipped.store(0);
    m_badRecords.store(0);
    m_loops.store(0);
    // Every command word starts as playing, even for channels absent from the file; the thread
    // acts only on channels the index has.
    for (std::atomic<int>& command : m_commands)
        command.store(kFileCmdPlaying);
    {
        // Written under the mutex so the condition-variable wait sees them consistently.
        std::lock_guard lock(m_mutex);
        m_stop = false;
        m_wakePending = false;
    }
    m_thread = std::thread([this] {
        ThreadFileStream();
        WriteLog("%s", " ThreadFileStream Exit \n");
    });
    return true;
}

void FileStream::Stop() {
    // Returns at once when no thread runs, so repeated calls, and the destructor after a failed
    // Start, do nothing.
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex before notifying, so the thread cannot miss it between checking its
        // predicate and going to sleep.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void FileStream::Wake() {
    {
        std::lock_guard lock(m_mutex);
        // The pending flag lets a command given while the thread is still acting, not yet waiting,
        // cut its next sleep short.
        m_wakePending = true;
    }
    m_wake.notify_all();
}

void FileStream::SetCommand(int channel, int command) {
    if (!ValidChannel(channel)) return;
    m_commands[static_cast<std::size_t>(channel)].store(command);
    Wake();
}

void FileStream::SetAllCommands(int command) {
    for (std::atomic<int>& c : m_commands)
        c.store(command);
    Wake();
}

int FileStream::Command(int channel) const {
    return ValidChannel(channel) ? m_commands[static_cast<std::size_t>(channel)].load() : -1;
}

void FileStream::SetPaused(bool paused) {
    // Only Step reads this, so no wake is needed; it takes effect at the next step.
    m_paused.store(paused);
}

FileStreamCounters FileStream::counters() const {
    FileStreamCounters c;
    c.delivered = m_delivered.load();
    c.skipped = m_skipped.load();
    c.badRecords = m_badRecords.load();
    c.loops = m_loops.load();
    c.maxLateMs = m_maxLateMs.load();
    return c;
}

void FileStream::ThreadFileStream() {
    // Room for the MPEG-4 stream header in front of the largest payload, so DeliverCurrent can put
    // the header before a payload without moving it.
    m_buffer.assign(kMpeg4HeaderSize + kMaxBackupPayload, 0);
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        // Cleared before acting, so a Wake arriving during the round sets it again and the wait
        // below ends at once.
        m_wakePending = false;
        lock.unlock();
        std::int64_t next = StreamClock::kNever;
        for (int c = 0; c < kChannels; ++c) {
            // The clock is read again for each channel, and the earliest time any channel asks for
            // becomes the sleep deadline; it stays kNever when every channel is idle.
            if (m_index.HasChannel(c)) next = std::min(next, Act(c, m_clock.NowMs()));
        }
        lock.lock();
        if (m_stop) break;
        // The predicate is checked under the lock, so a stop or a wake set before the wait is not
        // missed.
        m_clock.WaitUntil(lock, m_wake, next, [this] { return m_stop || m_wakePending; });
    }
    lock.unlock();
    WriteLog("FileStream End !!");
    ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_index = FrameIndex{};
    m_frameCount.store(0);
}

std::int64_t FileStream::Act(int c, std::int64_t now) {
    const int command = m_commands[static_cast<std::size_t>(c)].load();
    Pacer& p = m_pacers[static_cast<std::size_t>(c)];
    // Any other command ends the playing schedule, so a return to playing starts it afresh at that
    // moment instead of catching up.
    if (command != kFileCmdPlaying) p.started = false;
    // Outside the step commands, the step schedule is forgotten, so the same step button given
    // again waits its first delay once more.
    if (command < kFileCmdBack || command > kFileCmdFastForward) p.stepCommand = -1;
    switch (command) {
        case kFileCmdStop:
            p.k = 0;
            // Returning now asks for another round at once, in which the idle command asks for
            // nothing more.
            WriteBack(c, command, kFileCmdIdle);
            return now;
        case kFileCmdPlay:
            // Delivers one frame at once; since started was cleared above, the next playing round
            // starts a fresh schedule from now.
            DeliverCurrent();
            WriteBack(c, command, kFileCmdPlaying);
            return now;
        case kFileCmdPause:
            // Resetting k makes the next play count periods from F(0) again.
            p.k = 0;
            DeliverCurrent();
            WriteBack(c, command, kFileCmdIdle);
            return now;
        case kFileCmdPlaying:
            return Play(p, now);
        case kFileCmdBack:
        case kFileCmdFastBack:
        case kFileCmdNext:
        case kFileCmdFastForward:
            return Step(c, p, command, now);
        // These return kNever, so the channel asks for no further rounds until a command wakes the
        // thread.
        default:  // idle, or a value no button gives
            return StreamClock::kNever;
    }
}

std::int64_t FileStream::Play(Pacer& p, std::int64_t now) {
    // A new schedule, or one more than kMaxLatenessMs behind, is anchored at now. Otherwise due
    // moves on by exact periods and small delays are absorbed: with due 1000, now 1500 keeps the
    // schedule, and now 2100 restarts it.
    if (!p.started || now - p.due > kMaxLatenessMs) {
        p.started = true;
        p.due = now;
    }
    if (now < p.due) return p.due;
    const std::uint64_t frame = m_currentFrame.load();
    const std::uint64_t count = m_index.frameCount();
    // Past the last record, the position wraps to 1 (0 in a one-record file) and playing goes on
    // without waiting a period.
    if (frame >= count) {
        // The frame stays due: playing goes on at once from frame 1.
        WriteLog("End file 0");
        m_currentFrame.store(count > 1 ? 1 : 0);
        m_loops.fetch_add(1);
        if (m_audio != nullptr) m_audio->RestartFromStart();
        return now;
    }
    // now is at or past due here, so late is never negative.
    const std::uint64_t late = static_cast<std::uint64_t>(now - p.due);
    if (late > m_maxLateMs.load()) m_maxLateMs.store(late);
    const FrameIndexEntry& e = m_index.entries[frame];
    // The period comes from the entry about to be delivered and from k, the channel's count since
    // play started, so over a run of equal rates the periods add up exactly to F(k).
    p.due += static_cast<std::int64_t>(FramePeriodMs(e.rateCode, e.rateDivisor, p.k, Lead(frame)));
    ++p.k;
    DeliverCurrent();
    return p.due;
}

std::int64_t FileStream::Step(int c, Pacer& p, int command, std::int64_t now) {
    const bool back = command == kFileCmdBack || command == kFileCmdFastBack;
    // A newly given step command first waits its initial delay; further rounds of the same command
    // keep the running schedule.
    if (p.stepCommand != command) {
        p.stepCommand = command;
        p.due = now + (command == kFileCmdFastBack ? kFastBackStepMs
                       : back                      ? kBackStepMs
                                                   : kForwardStepMs);
    }
    if (now < p.due) return p.due;
    const bool paused = m_paused.load();
    const std::uint64_t current = m_currentFrame.load();
    int next = command;
    bool deliver = true;
    bool moved = false;
    if (back) {
        // current is one past the frame shown, so the search begins before the shown frame and
        // moves back at least one frame.
        if (const std::optional<std::uint64_t> key = KeyFrameBefore(m_index, current)) {
            m_currentFrame.store(*key);
        } else {
            // With no earlier key frame the position goes to frame 1, nothing is delivered, and
            // the channel goes idle.
            m_currentFrame.store(m_index.frameCount() > 1 ? 1 : 0);
            deliver = false;
            next = kFileCmdIdle;
        }
        if (paused) next = kFileCmdIdle;
    } else if (command == kFileCmdNext && paused) {
        // Without a search, DeliverCurrent below delivers the current record and so moves on by
        // exactly one.
        next = kFileCmdIdle;  // one frame on
    } else {
        if (const std::optional<std::uint64_t> key = KeyFrameAfter(m_index, current)) {
            m_currentFrame.store(*key);
            moved = true;
        } else {
            deliver = false;
            next = kFileCmdIdle;
        }
        if (paused) next = kFileCmdIdle;
    }
    if (deliver) DeliverCurrent();
    // A changed command is written back only if no other command arrived meanwhile, and another
    // round is asked for at once.
    if (next != command) {
        WriteBack(c, command, next);
        return now;
    }
    // Next repeats every 20 ms after it moved; fast forward always repeats every 10 ms.
    const std::int64_t interval = command == kFileCmdFastBack        ? kFastBackStepMs
                                  : back                             ? kBackStepMs
                                  : command == kFileCmdNext && moved ? kNextMoveStepMs
                                                                     : kForwardStepMs;
    p.due = now + interval;
    return p.due;
}

void FileStream::WriteBack(int c, int actedOn, int next) {
    // Only over the value acted on: a button pressed meanwhile keeps its command.
    m_commands[static_cast<std::size_t>(c)].compare_exchange_strong(actedOn, next);
}

AudioLead FileStream::Lead(std::uint64_t frame) const {
    // Without a link, or while its sound is not playing, the recording keeps its recorded rate.
    if (m_audio == nullptr || !m_audio->Playing()) return AudioLead::kNoSound;
    return m_audio->PictureAhead(frame, m_index.frameCount()) ? AudioLead::kPictureAhead
                                                              : AudioLead::kPictureBehind;
}

void FileStream::DeliverCurrent() {
    const std::uint64_t frame = m_currentFrame.load();
    const std::uint64_t count = m_index.frameCount();
    // Past the end nothing is delivered; Play is where the position wraps.
    if (frame >= count) return;
    // The position moves on before the record is read, so a bad record is skipped rather than
    // tried again each round.
    m_currentFrame.store(frame + 1);
    const FrameIndexEntry& e = m_index.entries[frame];

    // The record again, checked again: the file may have changed since it was indexed.
    std::uint8_t head[kRecordHead];
    bool good = ReadFullyAt(m_fd, head, sizeof head, e.offset);
    const std::uint32_t length = good ? LoadU32LE(head) : 0;
    FileFrameWords w;
    if (good) {
        w = ParseFileFrameWords(std::span<const std::uint8_t, kBackupFrameHeaderSize>(
            head + kBackupLengthSize, kBackupFrameHeaderSize));
        // The record must still match its index entry in length and channel and have a valid
        // length, or it is counted as bad.
        good =
            length == e.length && IsValidBackupRecordLength(length) && w.frame.channel == e.channel;
    }
    const std::uint32_t payload =
        good ? length - static_cast<std::uint32_t>(kBackupFrameHeaderSize) : 0;
    // The payload is read just after the space kept for the stream header at the start of
    // m_buffer.
    std::uint8_t* const data = m_buffer.data() + kMpeg4HeaderSize;
    if (good) good = ReadFullyAt(m_fd, data, payload, e.offset + kRecordHead);
    if (!good) {
        WriteLog("Bad file record at %llu skipped", static_cast<unsigned long long>(e.offset));
        m_badRecords.fetch_add(1);
        return;
    }

    const std::size_t ch = e.channel;
    std::uint32_t& sinceKey = m_sinceKey[ch];
    if (w.frame.keyFrame) {
        sinceKey = 0;
    } else if (sinceKey < std::numeric_limits<std::uint32_t>::max()) {
        ++sinceKey;
    }
    std::span<const std::uint8_t> bytes(data, payload);
    // Only a channel's first delivered frame gets the stream header, copied into the space kept
    // before the payload; later frames go out as the payload alone.
    if (m_firstFrame[ch]) {
        m_firstFrame[ch] = false;
        const Mpeg4Header stream =
            FillMpeg4Header(w.frame.width, w.frame.height, w.frame.interlaced);
        std::copy(stream.begin(), stream.end(), m_buffer.begin());
        bytes = std::span<const std::uint8_t>(m_buffer.data(), kMpeg4HeaderSize + payload);
    }
    const VideoHeader h =
        FileVideoHeader(w, static_cast<std::uint32_t>(bytes.size()), sinceKey, m_slot);
    // A false from Deliver counts as skipped; the position and the shown time are reported either
    // way.
    if (m_sink.Deliver(m_slot, h, bytes)) {
        m_delivered.fetch_add(1);
    } else {
        m_skipped.fetch_add(1);
    }
    m_sink.OnPosition(frame, count);
    // Only key frames update the shown time.
    if (w.frame.keyFrame) m_sink.OnShownTime(w.time);
}

}  // namespace quenmar
