#pragma once

// The simulated DVR's own settings, as the seven blocks a viewer's remote setup reads and
// writes: quick info (841 bytes, read only), one 22-byte camera record per channel, display
// (331), record (99), event (26), network (131, ports high byte first) and quick setup (6).
// The layouts are the client's (src/setup); this file names the kinds, their request and
// answer codes, their files, and the DVR's factory settings.
//
// The factory settings hold a plausible value in every field a setup page shows, and a
// recognisable non-zero value in every byte a viewer carries without owning it (record byte 0
// and bytes 3..50, event byte 18, network byte 61, the display bytes other than 0..5, 54, 55
// and 58, camera bytes 19..21), so that a viewer that loses or alters such a byte is caught.
//
// Threads: plain values and functions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dvrsim {

enum class SetupBlockKind { kQuickInfo, kCamera, kDisplay, kRecord, kEvent, kNetwork, kQuickSetup };
inline constexpr int kSetupBlockKinds = 7;
inline constexpr std::array<SetupBlockKind, kSetupBlockKinds> kAllSetupBlockKinds = {
    SetupBlockKind::kQuickInfo, SetupBlockKind::kCamera, SetupBlockKind::kDisplay,
    SetupBlockKind::kRecord,    SetupBlockKind::kEvent,  SetupBlockKind::kNetwork,
    SetupBlockKind::kQuickSetup};

// The kind's name in options and log lines: quickinfo, camera, display, record, event,
// network, qsetup.
std::string_view SetupKindName(SetupBlockKind kind);
std::optional<SetupBlockKind> SetupKindFromName(std::string_view name);
// A comma-separated list of kind names as a bit set (bit = the kind's number); nullopt when a
// name is unknown or the list is empty.
std::optional<std::uint32_t> ParseSetupKindList(std::string_view list);
inline constexpr std::uint32_t SetupKindBit(SetupBlockKind kind) {
    return 1u << static_cast<int>(kind);
}

// The file of --setup-dir that holds the kind: quickinfo.bin, camera.bin (every channel's
// record, channel order), display.bin, record.bin, event.bin, network.bin, qsetup.bin.
std::string SetupFileName(SetupBlockKind kind);

// Size of one block of the kind; for the camera, one channel's record.
std::size_t SetupBlockSize(SetupBlockKind kind);

// The read request (0x7001 ...), its answer (0x7002 ... 0x7010, 0x7014, 0x7016) and the write
// request (0x7103 ...; none for quick info).
std::uint32_t SetupReadCode(SetupBlockKind kind);
std::uint32_t SetupAnswerCode(SetupBlockKind kind);
std::optional<std::uint32_t> SetupWriteCode(SetupBlockKind kind);
std::optional<SetupBlockKind> SetupKindOfRead(std::uint32_t code);
std::optional<SetupBlockKind> SetupKindOfWrite(std::uint32_t code);

// Every setting of a DVR.
struct SetupBlocks {
    std::vector<std::uint8_t> quickInfo;             // 841
    std::vector<std::vector<std::uint8_t>> cameras;  // one 22-byte record per channel
    std::vector<std::uint8_t> display;               // 331
    std::vector<std::uint8_t> record;                // 99
    std::vector<std::uint8_t> event;                 // 26
    std::vector<std::uint8_t> network;               // 131
    std::vector<std::uint8_t> quickSetup;            // 6

    // The kind's bytes; for the camera every record, channel order (the camera file).
    std::vector<std::uint8_t> Bytes(SetupBlockKind kind) const;
    // Replaces the kind's bytes; false (nothing changes) when `bytes` has the wrong size, or
    // for the camera when it is not `cameras.size()` records each naming its own channel.
    bool Assign(SetupBlockKind kind, std::span<const std::uint8_t> bytes);
    // The stored block of a kind other than the camera (whose records are kept apart); null for
    // the camera.
    std::vector<std::uint8_t>* Single(SetupBlockKind kind);
    const std::vector<std::uint8_t>* Single(SetupBlockKind kind) const;
};

// The factory settings of a DVR with `channels` channels (1..16).
SetupBlocks DefaultSetupBlocks(int channels);

// Offsets inside a block that the viewer carries without owning (sent back as received).
const std::vector<std::size_t>& CarriedOffsets(SetupBlockKind kind);

}  // namespace dvrsim

namespace dvrsim {

// Misbehaviour of the setup side on purpose, to check a viewer's robustness.
struct SetupFaults {
    std::uint32_t silentKinds = 0;            // SetupKindBit of each kind whose reads get no answer
    int delayMs = 0;                          // every setup answer goes out this much later
    std::optional<SetupBlockKind> shortKind;  // this kind's blocks go out one byte short
    bool hostile = false;                     // answers made to hurt a viewer (see setup_answers.h)
    bool ignoreWrites = false;                // write blocks are read and dropped, nothing applied
};

}  // namespace dvrsim
