// Seeds of the two connection targets: what a DVR sends, packet by packet, built with the
// packet and frame record writers the program and the simulator use.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "media/stream_receiver.h"
#include "media/video_header.h"
#include "net/command_receiver.h"
#include "net/packet.h"
#include "seeds.h"

namespace quenmar::fuzz {
namespace {

// Copies exactly kPktHdrSize bytes of the built header, with no payload.
std::string Bytes(const PktHdr& pkt) {
    return std::string(reinterpret_cast<const char*>(pkt.data()), kPktHdrSize);
}

// `size` bytes that differ from one another and from seed to seed.
std::string Pattern(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 31 + seed * 17 + 5) % 251);
    return s;
}

// --- command connection ---

// A list page: `count` entries, each starting with its position as text.
std::string ListPage(std::uint32_t code, std::size_t entrySize, std::uint32_t sentSoFar,
                     std::uint32_t total, std::uint32_t count) {
    // The header carries the entries sent so far including this page (offset 12), the list total
    // (16) and this page's count (28). The entries follow the header.
    PktHdr pkt = MakePacket(code);
    SetU32(pkt, 12, sentSoFar);
    SetU32(pkt, 16, total);
    SetU32(pkt, 28, count);
    std::string out = Bytes(pkt);
    for (std::uint32_t k = 0; k < count; ++k) {
        std::string entry = Pattern(entrySize, k);
        // The positions continue across pages. With sentSoFar 5 and count 2, the entries read ch3
        // and ch4, after the first page's ch0..ch2.
        const std::string text =
            "2024-01-0" + std::to_string(k % 9 + 1) + " ch" + std::to_string(sentSoFar - count + k);
        std::copy_n(text.begin(), std::min(text.size(), entrySize), entry.begin());
        // A NUL at the text's end, or at the entry's last byte, keeps the text inside its entry.
        entry[std::min(text.size(), entrySize - 1)] = '\0';
        out += entry;
    }
    return out;
}

// A log line is a single header with no payload: time text at 12, message at 26, then position and
// total at 44 and 48.
std::string LogLine(std::uint32_t position, std::uint32_t total, const std::string& text) {
    PktHdr pkt = MakePacket(LOG_LIST_RES);
    SetText(pkt, 12, 14, "24/01/02 10:00");
    SetText(pkt, 26, 18, text);
    SetU32(pkt, 44, position);
    SetU32(pkt, 48, total);
    return Bytes(pkt);
}

// The user text field is 20 bytes wide. The seed below fills it with exactly 20 characters.
std::string UserLine(std::uint32_t position, std::uint32_t total, const std::string& text) {
    PktHdr pkt = MakePacket(FIND_USER_RES);
    SetText(pkt, 12, 20, text);
    SetU32(pkt, 32, position);
    SetU32(pkt, 36, total);
    return Bytes(pkt);
}

// The notice text takes the rest of the header from offset 20.
std::string Notice(std::uint32_t kind, std::uint32_t number, const std::string& text) {
    PktHdr pkt = MakePacket(NOTICE_MSG);
    SetU32(pkt, 12, kind);
    SetU32(pkt, 16, number);
    SetText(pkt, 20, kPktHdrSize - 20, text);
    return Bytes(pkt);
}

std::string ControlState() {
    PktHdr pkt = MakePacket(CONTROL_CMD);
    SetU32(pkt, 12, 1);
    SetU32(pkt, 16, 0x0F);
    SetU32(pkt, 20, 2);
    SetU32(pkt, 24, 3);
    return Bytes(pkt);
}

// A setup answer with its whole block; the camera record names channel `channel`.
std::string SetupAnswer(std::uint32_t code, unsigned seed, std::uint8_t channel = 0) {
    std::string block = Pattern(FixedAnswerBlockSize(code), seed);
    if (code == CMD_CAMERA_INFO_GET_RES) block[0] = static_cast<char>(channel);
    return Bytes(MakePacket(code)) + block;
}

constexpr std::uint32_t kSetupCodes[] = {QUICK_INFO_RES,
                                         CMD_CAMERA_INFO_GET_RES,
                                         CMD_DISPLAY_INFO_GET_RES,
                                         CMD_RECORD_INFO_GET_RES,
                                         CMD_EVENT_INFO_GET_RES,
                                         CMD_NETWORK_INFO_GET_RES,
                                         QONE_INFO_RES};

// --- media connection ---

std::string MediaPacket(std::uint32_t code, const VideoHeader& h, const std::string& payload) {
    PktHdr pkt = MakePacket(code);
    const auto bytes = h.Bytes();
    // The video header's wire bytes go into the packet header's parameter area. The payload
    // follows the packet header.
    std::copy_n(bytes.begin(), kVideoHeaderWireSize, pkt.bytes.begin() + kPktParamOffset);
    return Bytes(pkt) + payload;
}

VideoHeader FrameHeader(const std::string& frame, bool key, int channel, int keyIndex) {
    VideoHeader h;
    h.szData = static_cast<std::uint32_t>(frame.size());
    // The frame's position serves as its key index and also as its time offset, so later frames
    // carry later times.
    h.nKeyIndex = static_cast<std::uint32_t>(keyIndex);
    h.nFrameType = key ? 0 : 1;
    // The flags vary with the channel. Channel 3 gives motion 1 and sensor true, and channel 2
    // gives motion 0 and sensor false.
    h.bMotion = channel % 2;
    h.bSensor = channel % 3 == 0;
    h.nChannel = static_cast<std::uint32_t>(channel);
    // The size 176 × 144 matches the size the frames are encoded at in MediaPacketSeeds.
    h.nWidth = 176;
    h.nHeight = 144;
    h.nRateDivisor = 1;
    h.nTime = 1704189600 + static_cast<std::uint32_t>(keyIndex);
    return h;
}

// The frames of a stream on `channel`, each with its header.
std::string VideoStream(const std::vector<SeedFrame>& frames, int channel) {
    std::string out;
    // Each frame's index in the vector becomes its key index.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        out +=
            MediaPacket(CMD_DATA_VIDEO,
                        FrameHeader(frames[i].bytes, frames[i].key, channel, static_cast<int>(i)),
                        frames[i].bytes);
    }
    return out;
}

std::string Audio(std::uint32_t size, std::uint32_t type, unsigned seed) {
    // Only the size and type are set. The other header fields keep their defaults.
    VideoHeader h;
    h.szData = size;
    h.nFrameType = type;
    return MediaPacket(CMD_DATA_AUDIO, h, Pattern(size, seed));
}

std::string BackupChunk(std::uint32_t code, std::uint32_t fileSize, std::uint32_t pass,
                        std::uint32_t length, std::size_t bytesSent) {
    PktHdr pkt = MakePacket(code);
    SetU32(pkt, 12, fileSize);
    SetU32(pkt, 16, pass);
    SetU32(pkt, 20, length);
    // The declared length and the bytes actually sent are separate, so a chunk can claim more than
    // it carries.
    return Bytes(pkt) + Pattern(bytesSent, length);
}

}  // namespace

std::vector<Seed> CommandAnswerSeeds() {
    std::vector<Seed> seeds;
    // Two playback pages, 3 then 2 entries, for a total of 5.
    seeds.push_back({"playback_list_pages", ListPage(PB_LIST_RES, kPbListEntrySize, 3, 5, 3) +
                                                ListPage(PB_LIST_RES, kPbListEntrySize, 5, 5, 2)});
    seeds.push_back({"backup_list_page", ListPage(BACK_LIST_RES, kBackListEntrySize, 4, 4, 4)});
    seeds.push_back({"event_list_page", ListPage(EVENT_LIST_RES, kEventListEntrySize, 6, 6, 6)});
    // The total says 0 while the page carries two entries.
    seeds.push_back({"list_total_zero", ListPage(EVENT_LIST_RES, kEventListEntrySize, 2, 0, 2)});
    // A page with no entries, mid-list.
    seeds.push_back({"list_empty_page", ListPage(PB_LIST_RES, kPbListEntrySize, 4, 5, 0)});
    // 188 entries of 24 bytes are one too many for the data buffer; the page after it counts.
    seeds.push_back({"list_page_oversized", ListPage(PB_LIST_RES, kPbListEntrySize, 188, 188, 188) +
                                                ListPage(PB_LIST_RES, kPbListEntrySize, 1, 1, 1)});
    seeds.push_back({"log_lines", LogLine(0, 3, "Power On") + LogLine(1, 3, "Motion ch1") +
                                      LogLine(2, 3, "Video Loss")});
    seeds.push_back(
        {"user_lines", UserLine(0, 2, "admin 127.0.0.1") + UserLine(1, 2, std::string(20, 'u'))});
    seeds.push_back({"notice", Notice(5, 1, "Recording starts at 10:00")});
    seeds.push_back({"keep_alive_answer", Bytes(MakePacket(LIVE_ACK_LOGOUT_RES))});
    seeds.push_back({"control_state", ControlState()});
    // The counter gives each setup seed its own pattern, seeds 1 to 7.
    unsigned n = 0;
    for (std::uint32_t code : kSetupCodes) {
        seeds.push_back({std::string("setup_") + CommandName(code), SetupAnswer(code, ++n)});
    }
    // Two camera answers: the first names channel 5, the second channel 0.
    seeds.push_back({"setup_camera_channel_5", SetupAnswer(CMD_CAMERA_INFO_GET_RES, 30, 5) +
                                                   SetupAnswer(CMD_CAMERA_INFO_GET_RES, 31, 0)});
    // A packet with code 0x9999, followed by a well-formed user line.
    seeds.push_back(
        {"unknown_code_then_user", Bytes(MakeRepeatPacket(0x9999)) + UserLine(0, 1, "operator")});
    const std::string camera = SetupAnswer(CMD_CAMERA_INFO_GET_RES, 40);
    // The camera block is cut 10 bytes after the header.
    seeds.push_back({"setup_block_cut", camera.substr(0, kPktHdrSize + 10)});
    seeds.push_back({"packet_cut", Notice(1, 2, "cut").substr(0, 40)});
    // One stream mixes control, list, keep-alive, setup, notice and log packets.
    seeds.push_back(
        {"mixed", ControlState() + ListPage(BACK_LIST_RES, kBackListEntrySize, 2, 2, 2) +
                      Bytes(MakePacket(LIVE_ACK_LOGOUT_RES)) + SetupAnswer(QONE_INFO_RES, 50) +
                      Notice(2, 7, "Disk full") + LogLine(0, 1, "Login") +
                      SetupAnswer(CMD_NETWORK_INFO_GET_RES, 51)});
    return seeds;
}

std::vector<Seed> MediaPacketSeeds() {
    const std::vector<SeedFrame> bare = EncodeSeedFrames(176, 144, 4, 4, false, false);
    const std::vector<SeedFrame> own = EncodeSeedFrames(176, 144, 2, 2, false, true);
    std::vector<Seed> seeds;
    seeds.push_back({"video_channel_0", VideoStream(bare, 0)});
    // Channels 1, 2 and 3 meet the AVI start, recording and stop paths.
    seeds.push_back(
        {"video_avi_channels", VideoStream(own, 1) + VideoStream(own, 2) + VideoStream(own, 3)});
    {
        // A header naming channel 17 comes ahead of a well-formed stream on channel 4.
        VideoHeader h = FrameHeader(bare[0].bytes, true, 17, 0);
        seeds.push_back({"video_channel_error",
                         MediaPacket(CMD_DATA_VIDEO, h, bare[0].bytes) + VideoStream(bare, 4)});
    }
    {
        VideoHeader zero = FrameHeader("", true, 0, 0);
        VideoHeader huge = FrameHeader("", true, 0, 0);
        // One byte past kMaxVideoFrameSize, with no payload behind it.
        huge.szData = kMaxVideoFrameSize + 1;
        seeds.push_back({"video_size_errors", MediaPacket(CMD_DATA_VIDEO, zero, "") +
                                                  MediaPacket(CMD_DATA_VIDEO, huge, "") +
                                                  Audio(96, 1, 2)});
    }
    {
        const std::string payload = Pattern(300, 3);
        seeds.push_back(
            {"video_cut", MediaPacket(CMD_DATA_VIDEO, FrameHeader(payload, false, 5, 1), payload)
                              .substr(0, kPktHdrSize + 120)});
    }
    // Two full-size audio blocks of different types, then a 96-byte one.
    seeds.push_back({"audio_blocks", Audio(kAudioPayloadMax, 1, 1) +
                                         Audio(kAudioPayloadMax, kAudioTypeBlock0, 2) +
                                         Audio(96, 3, 3)});
    // Declares 200 bytes past kAudioPayloadMax and carries them all.
    seeds.push_back({"audio_oversized", Audio(kAudioPayloadMax + 200, 1, 4)});
    // Three passes, the third of zero length, then the end packet.
    seeds.push_back({"backup_chunks", BackupChunk(CMD_DATA_BACKUP_VIDEO, 4096, 1, 2048, 2048) +
                                          BackupChunk(CMD_DATA_BACKUP_AUDIO, 4096, 2, 512, 512) +
                                          BackupChunk(CMD_DATA_BACKUP_VIDEO, 4096, 3, 0, 0) +
                                          Bytes(MakePacket(CMD_DATA_BACKUP_END))});
    seeds.push_back({"backup_oversized",
                     BackupChunk(CMD_DATA_BACKUP_VIDEO, 1, 1, kBackupBufferSize + 1, 1000)});
    // Declares 100 bytes and sends 40.
    seeds.push_back({"backup_cut", BackupChunk(CMD_DATA_BACKUP_AUDIO, 100, 1, 100, 40)});
    // Codes other than media data come first, then one frame on channel 6.
    seeds.push_back({"other_codes", Bytes(MakePacket(LIVE_ACK_LOGOUT_RES)) +
                                        Bytes(MakePacket(CMD_DATA_BACKUP_END)) +
                                        VideoStream({bare[0]}, 6)});
    return seeds;
}

}  // namespace quenmar::fuzz
