/*
 * Checks how a raw backup list record becomes a file name, a set of output paths and the texts
 * shown for it, and also checks the request packets and the progress numbers. Record builds a
 * zeroed record with the name copied into the name field and the size stored little-endian at
 * kBackupSizeOffset. Entry passes that record through ParseBackupEntry, so most cases use the same
 * parse as records from the device. Across these cases MakeBackupPaths is expected to yield a
 * value exactly when IsSafeBackupName accepts the entry.
 */
#include "playback/backup_names.h"

#include <gtest/gtest.h>

#include "base/byte_order.h"
#include "playback/backup_packets.h"
#include "playback/backup_progress.h"

namespace quenmar {
namespace {

// nameBytes set to zero means name.size() bytes are copied, and the zeroed buffer then leaves a
// NUL after any shorter name. A nonzero value lets a case fill the field with no NUL. Copying also
// stops at kBackupNameField, so the size bytes are never overwritten by the name.
ListRecord Record(const std::string& name, std::uint32_t size, std::size_t nameBytes = 0) {
    ListRecord r;
    r.raw.assign(kBackupEntrySize, 0);
    const std::size_t n = nameBytes != 0 ? nameBytes : name.size();
    for (std::size_t i = 0; i < n && i < kBackupNameField; ++i)
        r.raw[i] = static_cast<std::uint8_t>(name[i]);
    StoreU32LE(r.raw.data() + kBackupSizeOffset, size);
    return r;
}

// The default size is nonzero, so BackupRowName shows the whole name unless a case passes 0.
BackupListEntry Entry(const std::string& name, std::uint32_t size = 1000) {
    return ParseBackupEntry(Record(name, size));
}

// Dropping the trailing "_001" gives the video name "20260312140000.mpg". Dropping ".mpg" as well
// gives the stem used for the audio file, the AVI folder, its marker and the sixteen channel files
// CH01 to CH16.
TEST(BackupNames, ATwentyTwoCharacterNameGivesTheFourPaths) {
    const auto paths = MakeBackupPaths("/save/", "Front door", Entry("20260312140000.mpg_001"));
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->folder, "/save/Front door");
    EXPECT_EQ(paths->video, "/save/Front door/normal/20260312140000.mpg");
    EXPECT_EQ(paths->audio, "/save/Front door/audio/20260312140000.g723");
    EXPECT_EQ(paths->aviFolder, "/save/Front door/20260312140000");
    EXPECT_EQ(paths->aviMarker, "/save/Front door/20260312140000/Avitmp.bak");
    EXPECT_EQ(paths->avi[0], "/save/Front door/20260312140000/20260312140000_CH01.avi");
    EXPECT_EQ(paths->avi[15], "/save/Front door/20260312140000/20260312140000_CH16.avi");
    // Without the trailing slash the same.
    EXPECT_EQ(MakeBackupPaths("/save", "Front door", Entry("20260312140000.mpg_001"))->video,
              paths->video);
}

// Each case checks that IsSafeBackupName and MakeBackupPaths agree, so no path is ever built for a
// rejected name. The rejected names include parent steps, percent codes, a leading dot, slashes,
// spaces, blanks, control bytes, a name with no NUL, and one too short for its cuts.
TEST(BackupNames, OnlyNamesThatStayInTheFolderAreSafe) {
    struct Case {
        std::string name;
        std::size_t bytes;  // 0: the name and a NUL
        bool safe;
    };
    const Case cases[] = {
        {"20260312140000.mpg_001", 0, true},
        {"abcde.mpg", 0, true},                // 9 characters: the shortest
        {"12345678901234567890123", 0, true},  // 23: the longest with a NUL
        {"abcd.mpg", 0, false},                // 8: the cuts would leave nothing
        {"../../../tmp/evil.mpg_01", 0, false},
        {"..%2f..%2fevil.mpg_001", 0, false},
        {".hidden.mpg_001", 0, false},
        {"a/b/c/d/e.mpg_001", 0, false},
        {"with space.mpg_001", 0, false},
        {"", 0, false},
        {"         ", 0, false},
        {"20260312140000.mpg_00123", 24, false},  // 24 bytes, no NUL
        {std::string("2026\x01\x02") + "12140000.mpg_001", 0, false},
    };
    for (const Case& c : cases) {
        const BackupListEntry e = ParseBackupEntry(Record(c.name, 5, c.bytes));
        EXPECT_EQ(IsSafeBackupName(e), c.safe) << c.name;
        EXPECT_EQ(MakeBackupPaths("/save", "D", e).has_value(), c.safe) << c.name;
    }
}

// The size must come back as 0x01020304, which proves the little-endian read. A name filling all
// 24 bytes is kept but marked not terminated. A 27-byte record of 'A's yields an empty name, and
// that empty name is rejected.
TEST(BackupNames, EntriesAreReadWithinTheirBytes) {
    const BackupListEntry e = ParseBackupEntry(Record("20260312140000.mpg_001", 0x01020304));
    EXPECT_EQ(e.fileName, "20260312140000.mpg_001");
    EXPECT_TRUE(e.terminated);
    EXPECT_EQ(e.fileSize, 0x01020304u);

    const BackupListEntry full = ParseBackupEntry(Record("ABCDEFGHIJKLMNOPQRSTUVWX", 7, 24));
    EXPECT_EQ(full.fileName, "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_FALSE(full.terminated);

    ListRecord shortRecord;
    shortRecord.raw.assign(27, 'A');
    const BackupListEntry cut = ParseBackupEntry(shortRecord);
    EXPECT_TRUE(cut.fileName.empty());
    EXPECT_FALSE(IsSafeBackupName(cut));
}

// At size 0 only the first 17 characters are listed, so "20260312140000.mpg_001" shows as
// "20260312140000.mp". A nonzero size shows the whole name, and a shorter name such as "short.mpg"
// is shown unchanged.
TEST(BackupNames, TheListShowsSeventeenCharactersOfAnEmptyFile) {
    EXPECT_EQ(BackupRowName(Entry("20260312140000.mpg_001", 0)), "20260312140000.mp");
    EXPECT_EQ(BackupRowName(Entry("20260312140000.mpg_001", 1)), "20260312140000.mpg_001");
    EXPECT_EQ(BackupRowName(Entry("short.mpg", 0)), "short.mpg");
}

// Expected results: a separator or "../" becomes "_", and ".." or an empty name falls back to
// "DVR". Outer spaces are trimmed, and each byte of the two-byte UTF-8 "é" becomes "_". Eighty
// characters are cut to 64.
TEST(BackupNames, TheDvrNameBecomesOnePathComponent) {
    const std::pair<std::string, std::string> cases[] = {
        {"Front door", "Front door"}, {"../etc", "_etc"},   {"a/b", "a_b"},
        {"..", "DVR"},                {"", "DVR"},          {"  Lobby  ", "Lobby"},
        {"Caf\xC3\xA9", "Caf__"},     {std::string(80, 'x'), std::string(64, 'x')},
    };
    for (const auto& [name, folder] : cases)
        EXPECT_EQ(SafeDvrFolder(name), folder) << name;
}

// The ESC byte appears as the four characters \x1B, so the report text holds no raw control byte.
TEST(BackupNames, AnUnsafeNameIsReportedEscaped) {
    EXPECT_EQ(UnsafeBackupNameText(Entry("../x\x1b[2J")), "Unsafe backup name ../x\\x1B[2J");
}

// The list request's seven big-endian 16-bit words start at byte 12. The file request holds the
// name as text in 24 bytes from byte 12, and byte 34 is the NUL right after its 22 characters.
TEST(BackupPackets, TheRequestsCarryTheirFieldsAtTheirOffsets) {
    const PktHdr list = MakeBackupListRequest();
    EXPECT_EQ(list.idxCmd(), BACK_REQ_LIST);
    const std::uint16_t want[] = {0, 2007, 3, 1, 2008, 3, 31};
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(GetU16BE(list, 12 + 2 * i), want[i]) << i;

    const PktHdr file = MakeBackupFileRequest("20260312140000.mpg_001");
    EXPECT_EQ(file.idxCmd(), BACK_REQ_DATA);
    EXPECT_EQ(GetText(file, 12, 24), "20260312140000.mpg_001");
    EXPECT_EQ(file.bytes[12 + 22], 0);
}

// The expectations fit received*100/size rounded down and capped at 100, with 0 when size is 0: 50
// of 99 gives 50, and 250 of 100 gives 100. The last case needs 64-bit math, because
// 4000000000*100 overflows 32 bits, yet the result is still 93.
TEST(BackupProgressTexts, PercentIsBoundedAndNeverDividesByZero) {
    const struct {
        std::uint64_t received;
        std::uint32_t size;
        int percent;
    } cases[] = {
        {0, 0, 0},       {5, 0, 0},          {50, 99, 50},
        {99, 100, 99},   {100, 100, 100},    {250, 100, 100},
        {4000000000ULL, 4294967295u, 93},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupPercent(c.received, c.size), c.percent) << c.received << "/" << c.size;

    BackupProgress p;
    p.filesDone = 1;
    p.filesTotal = 3;
    p.percent = 42;
    p.bytesReceived = 420;
    p.fileSize = 1000;
    // The counter shows the file in progress, which is filesDone+1. Once filesDone reaches
    // filesTotal it stays at "3 / 3" rather than showing 4.
    EXPECT_EQ(BackupFileCountText(p), "2 / 3");
    EXPECT_EQ(BackupBytesText(p), "[42% ::  420 / 1000 ]");
    p.filesDone = 3;
    EXPECT_EQ(BackupFileCountText(p), "3 / 3");
}

}  // namespace
}  // namespace quenmar
