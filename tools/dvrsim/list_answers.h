#pragma once

// The simulator's answers to the three list requests, as the bytes it sends on the command
// connection.
//
// The playback list (PB_LIST_RES 0x4062) and the event list (EVENT_LIST_RES 0x4082) go out
// in pages: a 76-byte packet with the records sent so far, this page included (u32 at 12),
// the list's total (u32 at 16) and the page's record count (u32 at 28), followed at once by
// that many 24-byte records. The log list (LOG_LIST_RES 0x4131) carries one record inside
// each packet: a 14-byte time text at 12, a 17-byte event text at 26, the record's index at
// 44 and the total at 48.
//
// The faults bend these answers on purpose: a total of 0, a last record that comes alone and
// late, a page too large for a 4500-byte block, pages that never end, hostile record texts.
//
// Threads: a ListAnswer is used by one thread at a time; the builders are pure.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "archive.h"
#include "net/packet.h"

namespace dvrsim {

// The most 24-byte records that fit the viewer's 4500-byte answer block.
inline constexpr int kMaxPageRecords = 187;

struct ListOptions {
    int pageRecords = 80;        // records per page, 1..kMaxPageRecords; log packets per pause
    int pageDelayMs = 0;         // pause before every page after the first
    int lastSingleLateMs = 500;  // how late the lone last record comes (last-single fault)
};

struct ListFaults {
    bool totalZero = false;   // answer total 0, count 0, and nothing else
    bool lastSingle = false;  // the page before the last already reaches total - 1; the last
                              // record then comes alone, late
    bool oversize = false;    // the first page carries kMaxPageRecords + 1 records
    bool endless = false;     // pages never stop; the total stays above every page's index
    bool badRecords = false;  // hostile record texts among the real ones

    bool Any() const { return totalZero || lastSingle || oversize || endless || badRecords; }
};

using ListRecordBytes = std::array<std::uint8_t, quenmar::kPbListEntrySize>;

struct LogRecordBytes {
    std::array<std::uint8_t, 14> time{};
    std::array<std::uint8_t, 17> event{};
};

// The days a PB_REQ_LIST asks for: 16-bit big-endian first year, month, day at 14, 16, 18
// and last year, month, day at 20, 22, 24. A day past its month's end (the viewer always
// asks up to day 31) means the month's last day. nullopt when a field is out of range or the
// first date is after the last.
struct DayRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
};
std::optional<DayRange> RequestedDays(const quenmar::PktHdr& request);

// The records of the three lists, in the order the archive holds them.
std::vector<ListRecordBytes> PlaybackRecords(const Archive& archive, const DayRange& days);
std::vector<ListRecordBytes> EventRecords(const Archive& archive);
std::vector<LogRecordBytes> LogRecords(const Archive& archive);

// Spreads hostile records through a list: texts with non-digits, month 13, day 32, hour 24,
// minute 60, too few digits, no NUL within the 20 bytes, bytes above 127; for events also
// kind 'X', channel 99 and channel "1A"; for the log, texts of control and high bytes.
// They are built on a real record's date so that a check of the date range alone passes them.
void AddHostilePlaybackRecords(std::vector<ListRecordBytes>& records, std::int64_t baseSecond);
void AddHostileEventRecords(std::vector<ListRecordBytes>& records, std::int64_t baseSecond);
void AddHostileLogRecords(std::vector<LogRecordBytes>& records);

class ListAnswer {
  public:
    struct Chunk {
        std::vector<std::uint8_t> bytes;  // one packet, and a page's records behind it
        int delayBeforeMs = 0;
    };

    // A paged answer (PB_LIST_RES or EVENT_LIST_RES).
    static ListAnswer Paged(std::uint32_t code, std::vector<ListRecordBytes> records,
                            const ListOptions& options, const ListFaults& faults);
    // The log answer, one record per packet.
    static ListAnswer Log(std::vector<LogRecordBytes> records, const ListOptions& options,
                          const ListFaults& faults);
    // An answer whose packets are already made (the backup list's), sent in this order.
    static ListAnswer Prebuilt(std::vector<Chunk> chunks);

    // The next packet to send, or nullopt when the answer is complete (never, when endless).
    std::optional<Chunk> Next();

    // Pauses between endless pages are at least this long, so that the flood stays readable.
    static constexpr int kEndlessMinDelayMs = 20;
    static constexpr std::uint32_t kEndlessTotal = 0xFFFFFFFF;

  private:
    struct Page {
        std::size_t first = 0;  // index of the first record in `records_`
        std::size_t count = 0;
        std::uint32_t endIndex = 0;  // records sent so far, this page's included
        std::uint32_t total = 0;
        int delayBeforeMs = 0;
    };

    ListAnswer() = default;
    Chunk PagedChunk(const Page& page) const;
    Chunk LogChunk(std::size_t record, std::uint32_t index, std::uint32_t total,
                   int delayBeforeMs) const;
    std::optional<Chunk> NextEndless();

    bool log_ = false;
    std::uint32_t code_ = 0;
    ListOptions options_;
    bool endless_ = false;
    std::vector<ListRecordBytes> records_;
    std::vector<LogRecordBytes> logRecords_;
    std::vector<Page> plan_;  // a finished answer, page by page (log: one "page" per packet)
    std::size_t next_ = 0;
    std::uint64_t endlessSent_ = 0;  // endless: records (or log packets) sent so far
    std::vector<Chunk> prebuilt_;
};

}  // namespace dvrsim
