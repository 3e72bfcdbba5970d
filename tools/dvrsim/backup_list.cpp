/*
 * Builds the backup list's 28-byte entries from the archive's files and the name faults, then
 * splits them into BACK_LIST_RES pages. BackupListEntries places the hostile entries right after
 * the first real one and the duplicate last. BackupListAnswer only counts, packs and paces the
 * entries it is given, so names and sizes are settled before paging.
 */
#include "backup_list.h"

#include <algorithm>
#include <string>

#include "base/byte_order.h"
#include "net/packet.h"

namespace dvrsim {

BackupEntryBytes MakeBackupEntry(std::string_view name, std::uint32_t size) {
    BackupEntryBytes entry{};
    // A name longer than 24 bytes is cut. The value-initialized array stays zero beyond the name,
    // which gives the NUL padding.
    std::copy_n(name.begin(), std::min(name.size(), kBackupNameField), entry.begin());
    quenmar::StoreU32LE(entry.data() + kBackupNameField, size);
    return entry;
}

std::vector<BackupEntryBytes> BackupListEntries(const BackupArchive& archive,
                                                const BackupFaults& faults) {
    auto sizeOf = [&](std::uint64_t size) {
        // The size-0 fault zeroes the real and hostile entries alike.
        return faults.size0 ? 0u : static_cast<std::uint32_t>(size);
    };
    std::vector<BackupEntryBytes> hostile;
    const unsigned names = faults.hostileNames;
    const std::string& first = archive.files().front().name;
    if (names & kNameTraversal) {
        hostile.push_back(MakeBackupEntry("../../../tmp/e.mpg_001", sizeOf(kHostileEntrySize)));
        hostile.push_back(MakeBackupEntry("/tmp/evil0000.mpg_001", sizeOf(kHostileEntrySize)));
    }
    if (names & kNameShort) hostile.push_back(MakeBackupEntry("a.mpg", sizeOf(kHostileEntrySize)));
    if (names & kNameNoNul) {
        // A 22-character real name plus two digits makes 24 bytes, so the field is full and has no
        // NUL.
        hostile.push_back(MakeBackupEntry(first + "99", sizeOf(kHostileEntrySize)));
    }
    if (names & kNameBlank) {
        hostile.push_back(MakeBackupEntry("", sizeOf(kHostileEntrySize)));
        hostile.push_back(
            MakeBackupEntry(std::string(kBackupNameChars, ' '), sizeOf(kHostileEntrySize)));
    }

    std::vector<BackupEntryBytes> entries;
    for (std::size_t i = 0; i < archive.files().size(); ++i) {
        const BackupFile& f = archive.files()[i];
        entries.push_back(MakeBackupEntry(f.name, sizeOf(f.videoSize)));
        if (i == 0) entries.insert(entries.end(), hostile.begin(), hostile.end());
    }
    // The copy is made after the hostile entries went in, but front() is still the first real
    // file's entry.
    if (names & kNameDup) entries.push_back(entries.front());
    return entries;
}

ListAnswer BackupListAnswer(const std::vector<BackupEntryBytes>& entries,
                            const BackupListOptions& options) {
    const std::size_t pageSize =
        static_cast<std::size_t>(std::clamp(options.pageEntries, 1, kMaxBackupPageEntries));
    const std::uint32_t total = options.totalZero ? 0u : static_cast<std::uint32_t>(entries.size());
    std::vector<std::size_t> counts;
    for (std::size_t left = entries.size(); left > 0;) {
        counts.push_back(std::min(pageSize, left));
        left -= counts.back();
    }
    // Example: 21 entries in pages of 10 give 10, 10, 1, which is rebalanced to 10, 9, 2. The
    // second page then reports 19 sent against total - 1 = 20, so it cannot look complete. With
    // pages of one entry every count is 1 and nothing moves.
    if (counts.size() >= 2 && counts.back() == 1 && counts[counts.size() - 2] >= 2) {
        --counts[counts.size() - 2];
        ++counts.back();
    }
    if (counts.empty()) counts.push_back(0);  // an empty list: one page of nothing

    std::vector<ListAnswer::Chunk> chunks;
    std::size_t sent = 0;
    for (std::size_t count : counts) {
        quenmar::PktHdr pkt = quenmar::MakePacket(quenmar::BACK_LIST_RES);
        // This count is cumulative, so the last page reports every entry as sent.
        quenmar::SetU32(pkt, 12, static_cast<std::uint32_t>(sent + count));
        quenmar::SetU32(pkt, 16, total);
        quenmar::SetU32(pkt, 28, static_cast<std::uint32_t>(count));
        ListAnswer::Chunk chunk;
        // Only pages after the first wait; the first goes out at once.
        chunk.delayBeforeMs = chunks.empty() ? 0 : options.pageDelayMs;
        chunk.bytes.assign(pkt.bytes.begin(), pkt.bytes.end());
        for (std::size_t i = sent; i < sent + count; ++i)
            chunk.bytes.insert(chunk.bytes.end(), entries[i].begin(), entries[i].end());
        chunks.push_back(std::move(chunk));
        sent += count;
    }
    return ListAnswer::Prebuilt(std::move(chunks));
}

}  // namespace dvrsim
