/*
 * Describes three setup blocks as tables of one-byte fields, each with a byte offset, a choice
 * list and a bias, and converts between a received block and list indexes. DecodeByteFields turns
 * bytes into indexes, CheckByteFields tests each index against its list, and EncodeByteFieldBlock
 * writes the indexes back. The write goes over a copy of the received block, so bytes that no
 * field describes keep their received values. Each layout is a function-local static built on its
 * first use, and its field order is the order of the indexes.
 */
#include "setup/byte_field_blocks.h"

#include <algorithm>

#include "net/packet.h"

namespace quenmar {

namespace {

const SetupList kOffOn = {"OFF", "ON"};
const SetupList kSingleQuad = {"SINGLE", "QUAD"};
const SetupList kAnnounce = {"OSD", "OSD+BEEP", "BEEP", "OFF"};
const SetupList kSeconds = {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10",
                            "11", "12", "13", "14", "15", "16", "17", "18", "19", "20",
                            "21", "22", "23", "24", "25", "26", "27", "28", "29", "30"};

// The bias is subtracted when decoding and added back when encoding.
ByteField Field(std::string key, std::string label, std::size_t offset, const SetupList& list,
                int bias = 0) {
    return {std::move(key), std::move(label), offset, &list, bias};
}

// Gives two digits for 0..99: 7 becomes "07".
std::string TwoDigits(int n) {
    return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

const ByteFieldLayout& DisplayLayout() {
    static const SetupList icon = {"OFF", "ON", "EVENT"};
    static const SetupList format = {"NTSC", "PAL"};
    // The first number is the exact size a received block must have to be decoded or copied.
    static const ByteFieldLayout layout = {
        331,
        {Field("seq_mode", "1.1 Mode", 0, kSingleQuad),
         Field("seq_interval", "1.2 Interval", 1, kSeconds, 1),
         Field("osd_icon", "2.1 Icon", 2, icon), Field("osd_title", "2.2 Title", 3, kOffOn),
         Field("osd_data", "2.3  Data ", 4, kOffOn),
         Field("video_loss", "3. VIDEO LOSS", 5, kAnnounce),
         Field("spot_mode", "4.1 Mode", 54, kSingleQuad),
         Field("spot_interval", "4.2 Interval", 55, kSeconds),
         Field("video_format", "5. VIDEO FORMAT", 58, format)}};
    return layout;
}

const ByteFieldLayout& EventLayout() {
    static const SetupList sensorIn = {"N.O.", "N.C.", "OFF"};
    static const SetupList alarm = {"SENSOR", "MOTION", "LOSS", "NETWORK", "OFF"};
    static const SetupList recordTime = {"10SEC", "20SEC", "30SEC", "40SEC", "50SEC",
                                         "1MIN",  "3MIN",  "5MIN",  "10MIN"};
    // The lambda runs once, on first use, and builds the 26-byte layout in field order.
    static const ByteFieldLayout layout = [&] {
        ByteFieldLayout l{26, {Field("sensor", "1.Sensor", 0, kAnnounce)}};
        // Fields sensor_in01..sensor_in16 sit at offsets 1..16.
        for (int i = 1; i <= 16; ++i) {
            l.fields.push_back(Field("sensor_in" + TwoDigits(i), "2.Sensor In " + TwoDigits(i),
                                     static_cast<std::size_t>(i), sensorIn));
        }
        l.fields.push_back(Field("motion", "3.Motion", 17, kAnnounce));
        l.fields.push_back(Field("motion_trace", "4.Motion Trace", 19, kOffOn));
        // Fields alarm1..alarm4 sit at offsets 20..23.
        for (int i = 1; i <= 4; ++i) {
            l.fields.push_back(Field("alarm" + std::to_string(i), "Alarm" + TwoDigits(i),
                                     static_cast<std::size_t>(19 + i), alarm));
        }
        l.fields.push_back(Field("record_time", "6.Record Time", 24, recordTime));
        l.fields.push_back(Field("popup", "7.Pop-Up", 25, kOffOn));
        return l;
    }();
    return layout;
}

const ByteFieldLayout& QuickSetupLayout() {
    static const SetupList language = {"ENGLISH", "KOREAN", "CHINESE", "JAPANESE", "RUSSIAN",
                                       "ITALIAN", "GERMAN", "TURKISH", "POLISH",   "TAIWAN",
                                       "FRENCH",  "GREEK",  "HUNGARY", "THAILAND", "ROMANIAN"};
    static const SetupList quality = {"SUPER", "HIGH", "LOW", "USER"};
    static const SetupList resolution = {"1", "2", "3", "4"};
    static const SetupList remoteId = {"1", "2", "3", "4", "ALL"};
    // Index order follows this vector, not the numbers in the labels.
    static const ByteFieldLayout layout = {
        6,
        {Field("language", "1. Language", 0, language), Field("quality", "3. Quality", 1, quality),
         Field("resolution", "2. Resolution", 2, resolution),
         Field("overwrite", "4. Overwrite", 3, kOffOn),
         Field("prerecord", "5. Pre-Record", 4, kOffOn),
         Field("remote_id", "6. Remote-ID", 5, remoteId)}};
    return layout;
}

std::optional<std::vector<int>> DecodeByteFields(const ByteFieldLayout& layout,
                                                 std::span<const std::uint8_t> answer) {
    // A block of the wrong size gives nullopt; byte values are not range-checked here. For
    // example, a seq_interval byte of 5 with bias 1 decodes to index 4, the item "5".
    if (answer.size() != layout.size) return std::nullopt;
    std::vector<int> indexes;
    for (const ByteField& f : layout.fields)
        indexes.push_back(static_cast<int>(answer[f.offset]) - f.bias);
    return indexes;
}

std::optional<std::string> CheckByteFields(const ByteFieldLayout& layout,
                                           const std::vector<int>& indexes) {
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const ByteField& f = layout.fields[i];
        // Checking stops at the first field whose index is missing or not accepted by ListItem for
        // its list, and only that field's label is reported.
        if (i >= indexes.size() || !ListItem(*f.list, indexes[i])) {
            return "Please! Check Value " + f.label;
        }
    }
    return std::nullopt;
}

std::vector<std::uint8_t> EncodeByteFieldBlock(const ByteFieldLayout& layout,
                                               std::span<const std::uint8_t> received,
                                               const std::vector<int>& indexes) {
    std::vector<std::uint8_t> block(kSetupBlockSize, 0);
    // The received block is copied only when its size matches the layout; otherwise every
    // undescribed byte is zero.
    if (received.size() == layout.size) std::copy(received.begin(), received.end(), block.begin());
    // Extra indexes are ignored, and a field without an index keeps its received byte.
    for (std::size_t i = 0; i < layout.fields.size() && i < indexes.size(); ++i) {
        const ByteField& f = layout.fields[i];
        // Index 4 for seq_interval is written as byte 5.
        block[f.offset] = static_cast<std::uint8_t>(indexes[i] + f.bias);
    }
    return block;
}

}  // namespace quenmar
