#pragma once

// The settings blocks made of one-byte list fields: display (331 bytes), event (26) and quick
// setup (6). Each field is the index of an item of its list (plus a bias for the one list
// whose byte counts from 1); a write block starts from the block as received and has only
// the page's own bytes written over it, so bytes no field covers go back as the DVR sent them.
//
//   display   0 seq_mode  1 seq_interval  2 osd_icon  3 osd_title  4 osd_data  5 video_loss
//            54 spot_mode  55 spot_interval  58 video_format          (write block offset 0)
//   event     0 sensor  1..16 sensor_in01..16  17 motion  19 motion_trace  20..23 alarm1..4
//            24 record_time  25 popup; byte 18 is carried               (write block offset 0)
//   quick     0 language  1 quality  2 resolution  3 overwrite  4 prerecord  5 remote_id
//   setup                                                               (write block offset 0)
//
// The two interval lists are the seconds "1" to "30": the sequence interval's byte is the
// seconds (index + 1), the spot interval's the index.
//
// Threads: plain values and functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "setup/setup_fields.h"

namespace quenmar {

struct ByteField {
    std::string key;    // as dvrctl names it
    std::string label;  // as the page shows it, in its refusal "Please! Check Value <label>"
    std::size_t offset = 0;
    const SetupList* list = nullptr;
    int bias = 0;  // byte = item index + bias
};

struct ByteFieldLayout {
    std::size_t size = 0;  // of the answer
    std::vector<ByteField> fields;
};

const ByteFieldLayout& DisplayLayout();
const ByteFieldLayout& EventLayout();
const ByteFieldLayout& QuickSetupLayout();

// The item index of each field in layout order (a byte outside the list gives an index
// outside it too); nothing when the answer is not the layout's size.
std::optional<std::vector<int>> DecodeByteFields(const ByteFieldLayout& layout,
                                                 std::span<const std::uint8_t> answer);

// "Please! Check Value <label>" of the first field whose index is not an item of its list.
std::optional<std::string> CheckByteFields(const ByteFieldLayout& layout,
                                           const std::vector<int>& indexes);

// The 4500-byte write block: `received` at offset 0 with the fields written over it. The
// indexes must have passed the checks.
std::vector<std::uint8_t> EncodeByteFieldBlock(const ByteFieldLayout& layout,
                                               std::span<const std::uint8_t> received,
                                               const std::vector<int>& indexes);

}  // namespace quenmar
