/*
 * Builds the records and packets a simulated DVR sends in answer to playback, event and log list
 * requests. Free functions turn Archive contents into fixed-size records: a 20-byte text with a
 * little-endian u32 value, or a 14-byte time with a 17-byte event. They can also mix in malformed
 * records. Paged and Log turn the records into a plan of pages, each with first record, count,
 * index, total and delay; Next then builds one Chunk per call from that plan until it runs out. In
 * the endless case Next builds chunks without end, and a prebuilt answer hands back given chunks.
 * The cursors next_ and endlessSent_ are per object, so Next is called in order on one answer.
 */
#include "list_answers.h"

#include <algorithm>
#include <string>

#include "base/byte_order.h"

namespace dvrsim {
namespace {

constexpr std::size_t kValueOffset = 20;  // the record's u32 value after its 20-byte text

// Text over 20 bytes is cut to 20; shorter text leaves the value-initialized zero bytes after it,
// so it ends in NUL. The value goes little-endian at offset 20.
ListRecordBytes RecordFromText(const std::string& text, std::uint32_t value) {
    ListRecordBytes r{};
    std::copy_n(text.begin(), std::min(text.size(), kValueOffset), r.begin());
    quenmar::StoreU32LE(r.data() + kValueOffset, value);
    return r;
}

template <std::size_t N>
std::array<std::uint8_t, N> FieldFromText(const std::string& text) {
    // Same cut-or-pad rule for one fixed field: a text of exactly N bytes fills it with no zero
    // after it.
    std::array<std::uint8_t, N> field{};
    std::copy_n(text.begin(), std::min(text.size(), N), field.begin());
    return field;
}

// Puts `hostile` between the records of `records`, spread evenly.
template <typename Record>
void Spread(std::vector<Record>& records, const std::vector<Record>& hostile) {
    std::vector<Record> out;
    out.reserve(records.size() + hostile.size());
    const std::size_t n = records.size(), k = hostile.size();
    std::size_t h = 0;
    // Hostile item h goes in before record j once (h + 1) * n / (k + 1) <= j. With n = 4 and k =
    // 1, 4 / 2 = 2 puts it before records[2]: r0 r1 H r2 r3. With n = 0 every item goes in at j =
    // 0, and since (h + 1) * n / (k + 1) never exceeds n, all are placed by j = n.
    for (std::size_t j = 0; j <= n; ++j) {
        while (h < k && (h + 1) * n / (k + 1) <= j)
            out.push_back(hostile[h++]);
        if (j < n) out.push_back(records[j]);
    }
    records = std::move(out);
}

std::string WithDigits(std::string text, std::size_t at, const char* digits) {
    // Characters are overwritten in place, stopping at the end of either string, so the text never
    // grows.
    for (std::size_t i = 0; digits[i] != '\0' && at + i < text.size(); ++i)
        text[at + i] = digits[i];
    return text;
}

// Date and time texts that look like a record's but are not a real time.
std::vector<std::string> HostileTimeTexts(const std::string& base) {
    // Positions 12 and 13 are written directly, so base needs at least 14 characters; the digit
    // offsets follow the listed fields, month at 4, day at 6, hour at 8, minute at 10.
    std::string highBytes = base;
    highBytes[12] = static_cast<char>(0xFF);
    highBytes[13] = static_cast<char>(0xFE);
    return {
        WithDigits(base, 6, "A"),    // a letter among the digits
        WithDigits(base, 4, "13"),   // month 13
        WithDigits(base, 6, "32"),   // day 32
        WithDigits(base, 8, "24"),   // hour 24
        WithDigits(base, 10, "60"),  // minute 60
        base.substr(0, 10),          // too few digits
        highBytes,
        "",
    };
}

}  // namespace

std::optional<DayRange> RequestedDays(const quenmar::PktHdr& request) {
    // Each date is three big-endian u16 fields, year, month and day; a day up to 31 is accepted
    // and then clamped to DaysInMonth, so day 31 of a 30-day month becomes 30.
    auto date = [&](std::size_t at) -> std::optional<std::int64_t> {
        const int year = quenmar::GetU16BE(request, at);
        const int month = quenmar::GetU16BE(request, at + 2);
        const int day = quenmar::GetU16BE(request, at + 4);
        if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
            return std::nullopt;
        }
        return DaysFromCivil({year, month, std::min(day, DaysInMonth(year, month))});
    };
    const auto first = date(14), last = date(20);
    // Either date out of range, or a first day after the last, makes the whole request invalid.
    if (!first || !last || *first > *last) return std::nullopt;
    return DayRange{*first, *last};
}

std::vector<ListRecordBytes> PlaybackRecords(const Archive& archive, const DayRange& days) {
    std::vector<ListRecordBytes> records;
    const std::vector<std::int64_t> minutes = archive.RecordedMinutes(days.first, days.last);
    records.reserve(minutes.size());
    for (std::int64_t m : minutes) {
        // The value: the minute's place in its day, which a viewer may show or ignore.
        records.push_back(
            RecordFromText(TimeText(m * 60), static_cast<std::uint32_t>(m % kMinutesPerDay)));
    }
    return records;
}

std::vector<ListRecordBytes> EventRecords(const Archive& archive) {
    std::vector<ListRecordBytes> records;
    records.reserve(archive.events().size());
    for (const ArchiveEvent& e : archive.events())
        records.push_back(RecordFromText(e.Text(), static_cast<std::uint32_t>(e.seconds)));
    return records;
}

std::vector<LogRecordBytes> LogRecords(const Archive& archive) {
    std::vector<LogRecordBytes> records;
    records.reserve(archive.log().size());
    for (const ArchiveLogLine& line : archive.log()) {
        records.push_back(
            {FieldFromText<14>(TimeText(line.second)), FieldFromText<17>(line.event)});
    }
    return records;
}

void AddHostilePlaybackRecords(std::vector<ListRecordBytes>& records, std::int64_t baseSecond) {
    const std::string base = TimeText(baseSecond);
    std::vector<ListRecordBytes> hostile;
    // HostileTimeTexts gives eight texts, so nine hostile records go in with the one below.
    for (const std::string& text : HostileTimeTexts(base))
        hostile.push_back(RecordFromText(text, 0));
    hostile.push_back(RecordFromText(base + "999999", 0));  // all 20 bytes used, no NUL
    Spread(records, hostile);
}

void AddHostileEventRecords(std::vector<ListRecordBytes>& records, std::int64_t baseSecond) {
    const std::string base = TimeText(baseSecond);
    std::vector<ListRecordBytes> hostile;
    for (const std::string& text : HostileTimeTexts(base))
        hostile.push_back(RecordFromText(text.empty() ? text : text + "M00", 0));
    // Each tail keeps a valid time and alters only the part after it: an unknown letter, a large
    // or negative number, a letter in the number, or no number.
    for (const char* tail : {"X00", "M99", "S1A", "M-1", "M"})
        hostile.push_back(RecordFromText(base + tail, 0));
    hostile.push_back(RecordFromText(base + "M00777", 0));  // no NUL within the 20 bytes
    Spread(records, hostile);
}

void AddHostileLogRecords(std::vector<LogRecordBytes>& records) {
    LogRecordBytes letters;
    letters.time = FieldFromText<14>("2026A2B3C4D5E6");
    letters.event = FieldFromText<17>("Motion Event CH99");
    LogRecordBytes control;
    for (std::size_t i = 0; i < control.time.size(); ++i)
        control.time[i] = static_cast<std::uint8_t>(i + 1);
    for (std::size_t i = 0; i < control.event.size(); ++i)
        control.event[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 0x07 : 0x1B);
    LogRecordBytes high;
    high.time.fill(0xFF);
    high.event.fill(0xC3);  // half of a two-byte character, over and over
    LogRecordBytes empty;
    Spread(records, std::vector<LogRecordBytes>{letters, control, high, empty});
}

ListAnswer ListAnswer::Paged(std::uint32_t code, std::vector<ListRecordBytes> records,
                             const ListOptions& options, const ListFaults& faults) {
    ListAnswer a;
    a.code_ = code;
    a.options_ = options;
    // pageRecords is clamped to 1..kMaxPageRecords, so a zero or negative option still gives pages
    // of one record.
    a.options_.pageRecords = std::clamp(options.pageRecords, 1, kMaxPageRecords);
    a.records_ = std::move(records);
    const std::size_t n = a.records_.size();
    const std::uint32_t total = static_cast<std::uint32_t>(n);
    // An endless answer has no plan; Next hands every call to NextEndless.
    if (faults.endless) {
        a.endless_ = true;
        return a;
    }
    if (faults.totalZero) {
        // One empty page with index 0 and total 0, whatever the records.
        a.plan_.push_back({0, 0, 0, 0, 0});
        return a;
    }
    const std::size_t pageSize = static_cast<std::size_t>(a.options_.pageRecords);
    // Without the last-single fault, every record goes in ordinary pages.
    const std::size_t ordinary = faults.lastSingle && n > 0 ? n - 1 : n;
    std::size_t sent = 0;
    // The oversize page carries kMaxPageRecords + 1 records, one past the clamp, and only when
    // there are more ordinary records than that.
    if (faults.oversize && ordinary > static_cast<std::size_t>(kMaxPageRecords)) {
        const std::size_t count = kMaxPageRecords + 1;
        a.plan_.push_back({0, count, static_cast<std::uint32_t>(count), total, 0});
        sent = count;
    }
    std::vector<std::size_t> counts;
    // Taking min(sent, ordinary) keeps left from wrapping below zero. Example: 7 ordinary records
    // in pages of 3 give counts 3, 3, 1, which the step below turns into 3, 2, 2.
    for (std::size_t left = ordinary - std::min(sent, ordinary); left > 0;) {
        counts.push_back(std::min(pageSize, left));
        left -= counts.back();
    }
    // A last page of one record would let the page before it reach total - 1, where the
    // viewer's completion test already holds; one more record in the last page avoids that
    // (with one record per page it cannot be avoided).
    if (!faults.lastSingle && counts.size() >= 2 && counts.back() == 1 &&
        counts[counts.size() - 2] >= 2) {
        --counts[counts.size() - 2];
        ++counts.back();
    }
    for (std::size_t count : counts) {
        a.plan_.push_back({sent, count, static_cast<std::uint32_t>(sent + count), total,
                           a.plan_.empty() ? 0 : options.pageDelayMs});
        sent += count;
    }
    if (faults.lastSingle && n > 0) {
        // The viewer's completion test already holds on the page before (total - 1 records
        // sent); with a list of one record that page is empty.
        if (a.plan_.empty()) a.plan_.push_back({0, 0, 0, total, 0});
        // Example: 7 records, pages of 3, lastSingle: pages end at 3 and 6 (total - 1), then
        // record 6 alone ends at 7 after pageDelayMs + lastSingleLateMs.
        a.plan_.push_back({n - 1, 1, total, total, options.pageDelayMs + options.lastSingleLateMs});
    }
    return a;
}

ListAnswer ListAnswer::Log(std::vector<LogRecordBytes> records, const ListOptions& options,
                           const ListFaults& faults) {
    ListAnswer a;
    a.log_ = true;
    a.code_ = quenmar::LOG_LIST_RES;
    a.options_ = options;
    a.options_.pageRecords = std::clamp(options.pageRecords, 1, kMaxPageRecords);
    a.logRecords_ = std::move(records);
    const std::size_t n = a.logRecords_.size();
    if (faults.endless) {
        a.endless_ = true;
        // An empty log gets one zero record, so NextEndless never takes a modulo by zero.
        if (n == 0) a.logRecords_.assign(1, LogRecordBytes{});
        return a;
    }
    if (faults.totalZero) {
        // The one packet of an empty log: blank texts, index 0, total 0.
        a.logRecords_.assign(1, LogRecordBytes{});
        a.plan_.push_back({0, 1, 0, 0, 0});
        return a;
    }
    const std::size_t perPause = static_cast<std::size_t>(a.options_.pageRecords);
    for (std::size_t i = 0; i < n; ++i) {
        // One packet per record, each carrying its own index; with pageRecords 3 the pauses fall
        // before records 3, 6, 9 and so on.
        int delay = i > 0 && i % perPause == 0 ? options.pageDelayMs : 0;
        // Every log packet names its own index, so the last one alone can only come late.
        if (faults.lastSingle && i + 1 == n && n > 1) delay += options.lastSingleLateMs;
        a.plan_.push_back(
            {i, 1, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(n), delay});
    }
    return a;
}

ListAnswer::Chunk ListAnswer::PagedChunk(const Page& page) const {
    quenmar::PktHdr pkt = quenmar::MakePacket(code_);
    // The header carries the end index at offset 12, the total at 16 and the page's record count
    // at 28; the records follow it.
    quenmar::SetU32(pkt, 12, page.endIndex);
    quenmar::SetU32(pkt, 16, page.total);
    quenmar::SetU32(pkt, 28, static_cast<std::uint32_t>(page.count));
    Chunk c;
    c.delayBeforeMs = page.delayBeforeMs;
    c.bytes.assign(pkt.bytes.begin(), pkt.bytes.end());
    c.bytes.reserve(quenmar::kPktHdrSize + page.count * quenmar::kPbListEntrySize);
    for (std::size_t i = 0; i < page.count; ++i) {
        // Endless pages go round the list again.
        const ListRecordBytes& r = records_[(page.first + i) % records_.size()];
        c.bytes.insert(c.bytes.end(), r.begin(), r.end());
    }
    return c;
}

ListAnswer::Chunk ListAnswer::LogChunk(std::size_t record, std::uint32_t index, std::uint32_t total,
                                       int delayBeforeMs) const {
    // A log packet is one header only: time at offset 12, event at 26, index at 44, total at 48.
    quenmar::PktHdr pkt = quenmar::MakePacket(quenmar::LOG_LIST_RES);
    const LogRecordBytes& r = logRecords_[record];
    std::copy(r.time.begin(), r.time.end(), pkt.bytes.begin() + 12);
    std::copy(r.event.begin(), r.event.end(), pkt.bytes.begin() + 26);
    quenmar::SetU32(pkt, 44, index);
    quenmar::SetU32(pkt, 48, total);
    Chunk c;
    c.delayBeforeMs = delayBeforeMs;
    c.bytes.assign(pkt.bytes.begin(), pkt.bytes.end());
    return c;
}

std::optional<ListAnswer::Chunk> ListAnswer::NextEndless() {
    const std::uint64_t perPage = static_cast<std::uint64_t>(options_.pageRecords);
    // Log packets come one by one: pause only where a page would end.
    const bool pageStart = !log_ || endlessSent_ % perPage == 0;
    // The first chunk never waits; later ones wait at least kEndlessMinDelayMs, and log packets
    // only where a page would start.
    const int delay =
        endlessSent_ == 0 || !pageStart ? 0 : std::max(options_.pageDelayMs, kEndlessMinDelayMs);
    // The index grows until it would meet the total's completion test, then stays.
    constexpr std::uint64_t kCeiling = kEndlessTotal - 2;
    if (log_) {
        // Log packets use the count sent so far as index, stopping at kEndlessTotal - 2.
        const std::uint32_t index = static_cast<std::uint32_t>(std::min(endlessSent_, kCeiling));
        Chunk c = LogChunk(endlessSent_ % logRecords_.size(), index, kEndlessTotal, delay);
        ++endlessSent_;
        return c;
    }
    Page page;
    page.first = records_.empty() ? 0 : endlessSent_ % records_.size();
    // With no records the page is empty, yet endlessSent_ still grows by a page, so indexes keep
    // climbing.
    page.count = records_.empty() ? 0 : options_.pageRecords;
    endlessSent_ += perPage;
    // Example with pages of 10: the end indexes go 10, 20, 30 and so on until they reach
    // kEndlessTotal - 2 and stay there.
    page.endIndex = static_cast<std::uint32_t>(std::min(endlessSent_, kCeiling));
    page.total = kEndlessTotal;
    page.delayBeforeMs = delay;
    return PagedChunk(page);
}

ListAnswer ListAnswer::Prebuilt(std::vector<Chunk> chunks) {
    ListAnswer a;
    // The chunks are handed back as given, in order, each once.
    a.prebuilt_ = std::move(chunks);
    return a;
}

std::optional<ListAnswer::Chunk> ListAnswer::Next() {
    // Endless comes first, then prebuilt chunks, then the plan; an empty prebuilt list falls
    // through to the empty plan and so gives nullopt.
    if (endless_) return NextEndless();
    if (!prebuilt_.empty()) {
        if (next_ >= prebuilt_.size()) return std::nullopt;
        return prebuilt_[next_++];
    }
    if (next_ >= plan_.size()) return std::nullopt;
    const Page& page = plan_[next_++];
    // Log pages keep their packet index in endIndex.
    if (log_) return LogChunk(page.first, page.endIndex, page.total, page.delayBeforeMs);
    return PagedChunk(page);
}

}  // namespace dvrsim
