/*
 * Decodes the 99-byte record answer into RecordSettings, checks the list values and the User Set
 * frame-rate budget, and writes the settings back over the received answer in a 4500-byte block.
 * The mode is one index in RecordModeList on this side but two bytes on the DVR: the quick mode at
 * byte 1 and the User Set flag at byte 2. The budget check and the encoder take settings that have
 * passed CheckRecordSettings.
 */
#include "setup/record_block.h"

#include <algorithm>
#include <cstdio>

#include "base/log.h"
#include "net/packet.h"

namespace quenmar {

namespace {

// Channel c's size, quality and rate sit at 51 + c, 67 + c and 83 + c, so channel 16 uses bytes
// 66, 82 and 98.
constexpr std::size_t kQuickMode = 1, kUserSet = 2, kSizes = 51, kQualities = 67, kRates = 83;
constexpr int kUserSetMode = static_cast<int>(RecordMode::kUserSet);

// These are the frame rates of RecordRateList as numbers, indexed by a channel's rate byte.
constexpr std::array<int, 10> kNtscRates = {60, 30, 20, 15, 12, 10, 6, 4, 2, 1};
constexpr std::array<int, 10> kPalRates = {50, 26, 18, 14, 10, 8, 6, 4, 2, 1};

std::string ChannelValue(int channel, const char* what) {
    char text[48];
    // Channels are shown counting from 1, so channel 0 prints as CH01.
    std::snprintf(text, sizeof text, "Please! Check Value CH%02d %s", channel + 1, what);
    return text;
}

}  // namespace

const SetupList& RecordModeList() {
    static const SetupList list = {"Super", "High", "Low", "User Set"};
    return list;
}

const SetupList& RecordSizeList() {
    static const SetupList list = {"D1", "HALF D1", "CIF"};
    return list;
}

const SetupList& RecordQualityList() {
    static const SetupList list = {"Super", "High", "Low"};
    return list;
}

const SetupList& RecordRateList(bool pal) {
    static const SetupList ntsc = {"60", "30", "20", "15", "12", "10", "6", "4", "2", "1"};
    static const SetupList palList = {"50", "26", "18", "14", "10", "8", "6", "4", "2", "1"};
    return pal ? palList : ntsc;
}

std::optional<RecordSettings> DecodeRecordBlock(std::span<const std::uint8_t> a) {
    if (a.size() != kRecordBlockSize) return std::nullopt;
    RecordSettings s;
    // Only a flag of exactly 1 selects User Set (index 3); any other flag gives the quick mode
    // byte as the mode.
    s.mode = a[kUserSet] == 1 ? kUserSetMode : a[kQuickMode];
    for (std::size_t c = 0; c < kRecordBlockChannels; ++c) {
        s.size[c] = a[kSizes + c];
        s.quality[c] = a[kQualities + c];
        s.rate[c] = a[kRates + c];
    }
    return s;
}

std::optional<std::string> CheckRecordSettings(const RecordSettings& s) {
    if (!ListItem(RecordModeList(), s.mode)) return "Please! Check Value Mode";
    for (int c = 0; c < kRecordBlockChannels; ++c) {
        const auto k = static_cast<std::size_t>(c);
        if (!ListItem(RecordSizeList(), s.size[k])) return ChannelValue(c, "Size");
        if (!ListItem(RecordQualityList(), s.quality[k])) return ChannelValue(c, "Qulity");
        // Both standards have ten rates.
        if (!ListItem(RecordRateList(false), s.rate[k])) return ChannelValue(c, "Fps");
    }
    return std::nullopt;
}

std::optional<std::string> CheckRecordBudget(const RecordSettings& s, bool pal, bool fullModel) {
    // The budget is 240 fps for NTSC or 200 for PAL, doubled for a basic model and quadrupled for
    // the full one: NTSC full gives 960 and PAL basic gives 400.
    const int maxFps = (pal ? 200 : 240) * (fullModel ? 4 : 2);
    WriteLog("MaxFps = %d ", maxFps);
    const std::array<int, 10>& rates = pal ? kPalRates : kNtscRates;
    constexpr int kSizeWeight[3] = {4, 2, 1};
    int total = 0;
    for (int c = 0; c < kRecordBlockChannels; ++c) {
        const auto k = static_cast<std::size_t>(c);
        const int fps = rates[static_cast<std::size_t>(std::clamp(s.rate[k], 0, 9))];
        WriteLog("Fps_Temp[%d] = %d ", c, fps);
        // A channel at 1 fps counts 2 whatever its size; otherwise it counts its fps times 4 for
        // D1, 2 for HALF D1 and 1 for CIF. Sixteen NTSC channels at 30 fps in HALF D1 total 960,
        // which fits a full model but is 480 over on a basic one.
        const int weight = fps == 1 ? 2 : fps * kSizeWeight[std::clamp(s.size[k], 0, 2)];
        total += weight;
        WriteLog("Fps_resol[%d] = %d %d", c, weight, total);
    }
    if (maxFps >= total) return std::nullopt;
    const int excess = total - maxFps;
    char text[192];
    std::snprintf(text, sizeof text,
                  "Over then  total fps \n\nLow Base Maxfps=%d  setfps = %d \n\nLow= %dfps "
                  "High= %dfps Super= %dfps ",
                  maxFps / 2, total / 2, excess / 2, excess / 4, excess / 8);
    return std::string(text);
}

std::vector<std::uint8_t> EncodeRecordBlock(std::span<const std::uint8_t> received,
                                            const RecordSettings& s) {
    std::vector<std::uint8_t> block(kSetupBlockSize, 0);
    // Only a received answer of exactly 99 bytes is copied; otherwise bytes 0 and 3..50 go out as
    // zeros.
    if (received.size() == kRecordBlockSize) {
        std::copy(received.begin(), received.end(), block.begin());
    }
    const bool userSet = s.mode == kUserSetMode;
    // "User Set" keeps the quick mode the DVR had.
    if (!userSet) block[kQuickMode] = static_cast<std::uint8_t>(s.mode);
    block[kUserSet] = userSet ? 1 : 0;
    for (std::size_t c = 0; c < kRecordBlockChannels; ++c) {
        block[kSizes + c] = static_cast<std::uint8_t>(s.size[c]);
        block[kQualities + c] = static_cast<std::uint8_t>(s.quality[c]);
        block[kRates + c] = static_cast<std::uint8_t>(s.rate[c]);
    }
    return block;
}

}  // namespace quenmar
