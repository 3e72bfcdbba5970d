#pragma once

// The settings of one block as named fields: what the remote setup pages show and edit, and
// what `dvrctl setup` prints and takes as KEY=VALUE. A form is read from the block a DVR
// answered, edited field by field, and turned into a write block by PrepareSetupWrite, which
// runs the page's checks in the page's order and says whether the operator must confirm.
//
// List fields hold the item index as received (a byte outside the list shows as no item and
// is refused on writing); picture fields hold steps 0..9; octet fields hold four numbers.
//
// Threads: plain values and functions.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/answer_store.h"
#include "setup/camera_record.h"
#include "setup/network_block.h"
#include "setup/quick_info.h"
#include "setup/record_block.h"
#include "setup/setup_fields.h"

namespace quenmar {

enum class FormFieldType {
    kList,     // an item of `list`
    kNumber,   // 0..max
    kStep,     // a picture step 0..9
    kText,     // at most `maxChars` characters in the page's edit
    kOctets,   // four numbers 0..255 ("a.b.c.d")
    kReadOnly  // shown only (the DVR's information)
};

struct FormField {
    std::string key;    // dvrctl's name
    std::string label;  // the page's caption
    FormFieldType type = FormFieldType::kNumber;
    const SetupList* list = nullptr;  // kList
    int max = 0;                      // kNumber: the largest value the page's edit accepts
    std::size_t maxChars = 0;         // kText
    bool secret = false;              // masked unless asked for
    int bias = 0;                     // kList: the DVR's byte is the item index + bias
};

// What the checks need to know of the DVR (from its login) and of the write.
struct SetupContext {
    bool pal = false;             // the slot's video standard
    bool fullModel = false;       // chip_flag 1: the full model of the frame-rate budget
    bool quadSpotAllowed = true;  // sys_s1 0
};

struct SetupForm {
    SetupKind kind = SetupKind::kQuickInfo;
    int channel = 0;  // the camera's, 0-based
    std::vector<FormField> fields;
    // Per field: the number (list index, value, step) or the text; octets in `octets`.
    std::vector<int> numbers;
    std::vector<std::string> texts;
    std::vector<std::array<int, 4>> octets;

    std::optional<std::size_t> Find(const std::string& key) const;
};

// The form of a received block; nothing when the block is not the kind's size (or, for the
// camera, not a record of a channel below `channelCount`). `pal` picks the frame-rate items.
std::optional<SetupForm> ReadSetupForm(SetupKind kind, std::span<const std::uint8_t> received,
                                       bool pal, int channelCount = 16);

// The field's value as the page names it: the item text ("?N", N the DVR's byte, outside the list),
// the number, the step, the text ("********" for a secret unless `showSecrets`), "a.b.c.d".
std::string FormValueText(const SetupForm& form, std::size_t field, bool showSecrets);

// Sets a field from its text as FormValueText gives it. An error for an unknown key, an item
// not in the list, a number that is not one or is above what the page's edit accepts, or a
// read-only field.
std::optional<std::string> SetFormValue(SetupForm& form, const std::string& key,
                                        const std::string& value);

// A write ready to go, or why not.
struct SetupWritePlan {
    std::optional<std::string> refusal;   // the page's message: nothing is sent
    std::optional<std::string> question;  // Yes/No before sending; anything but Yes sends nothing
    std::vector<std::uint8_t> block;      // the 4500-byte block (when not refused)
};

// The page's "Set Config": its checks in order, then the block, built over `received` (the
// slot's last answer of the kind; for the camera, the channel's record) so bytes the page does
// not own go back as received. A form of the quick info, or an empty `received`, is refused.
SetupWritePlan PrepareSetupWrite(const SetupForm& form, std::span<const std::uint8_t> received,
                                 const SetupContext& context);

// The log lines of a write about to be sent ("CH %d BW %d", "Video Port = ...", "EVENT....
// SENSOR[0] %d" and "VELTRO UPDATA EVENT", "QOneinfo  %d %d %d %d %d %d").
void LogSetupWrite(const SetupForm& form);

// The video format a display block names (byte 58: 0 NTSC, else PAL); nothing for a block of
// another size.
std::optional<int> DisplayVideoFormat(std::span<const std::uint8_t> display);

}  // namespace quenmar
