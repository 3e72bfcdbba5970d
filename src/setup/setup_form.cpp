/*
 * Turns a decoded settings block into a form of named fields, and a form back into a block.
 * ReadSetupForm decodes the received bytes by kind and fills the form through FormBuilder.
 * FormBuilder keeps the fields and the per-field numbers, texts and octets in parallel vectors
 * that share one index. SetFormValue and FormValueText move single values in and out as text.
 * PrepareSetupWrite reads the values back into the codecs' settings by key, runs the kind's checks
 * in order and encodes the block over the received bytes.
 */
#include "setup/setup_form.h"

#include <charconv>
#include <cstdio>

#include "base/log.h"
#include "setup/byte_field_blocks.h"
#include "setup/setup_exchange.h"

namespace quenmar {
namespace {

constexpr char kNetworkQuestion[] =
    "Disconnect & Dvr Reboot... \n\nAre you sure to Nework config ? ";
constexpr char kFormatQuestion[] =
    "Disconnect & Dvr Reboot... \n\nAre you sure to NTSC<->PAL config ? ";
constexpr char kQuadSpotRefused[] = "S1  Model... Don't setup Spot_Quad!";
constexpr char kSecretMask[] = "********";
constexpr std::size_t kDisplayVideoFormatOffset = 58;

// Builds a form field by field, keeping the value arrays in step with the fields.
class FormBuilder {
  public:
    explicit FormBuilder(SetupForm& form) : m_form(form) {}

    // Every field pushes one entry into each of the four vectors, even those its type leaves
    // unused, so index i addresses the same field in all of them.
    void Add(FormField field, int number, std::string text = {}, std::array<int, 4> octets = {}) {
        m_form.fields.push_back(std::move(field));
        m_form.numbers.push_back(number);
        m_form.texts.push_back(std::move(text));
        m_form.octets.push_back(octets);
    }
    // `index` is the item index. `bias` is kept so FormValueText can show the DVR's own byte for
    // an index outside the list.
    void List(std::string key, std::string label, const SetupList& list, int index, int bias = 0) {
        FormField f{std::move(key), std::move(label), FormFieldType::kList, &list};
        f.bias = bias;
        Add(std::move(f), index);
    }
    void Number(std::string key, std::string label, int max, int value) {
        Add({std::move(key), std::move(label), FormFieldType::kNumber, nullptr, max}, value);
    }
    // Steps are edited as numbers capped at kPictureSteps - 1, that is 9.
    void Step(std::string key, std::string label, int step) {
        Add({std::move(key), std::move(label), FormFieldType::kStep, nullptr, kPictureSteps - 1},
            step);
    }
    void Text(std::string key, std::string label, std::size_t maxChars, std::string text,
              bool secret = false) {
        FormField f{std::move(key), std::move(label), FormFieldType::kText};
        f.maxChars = maxChars;
        f.secret = secret;
        Add(std::move(f), 0, std::move(text));
    }
    void Octets(std::string key, std::string label, const std::array<int, 4>& value) {
        Add({std::move(key), std::move(label), FormFieldType::kOctets}, 0, {}, value);
    }
    void Shown(std::string key, std::string label, std::string text) {
        Add({std::move(key), std::move(label), FormFieldType::kReadOnly}, 0, std::move(text));
    }

  private:
    SetupForm& m_form;
};

// Zero-padded to two digits, so 7 gives "07". The record keys and labels are built with it.
std::string Two(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// Only the display, event and quick-setup blocks are described by byte-field layouts. nullptr
// sends every other kind to its own codec in the callers.
const ByteFieldLayout* LayoutOf(SetupKind kind) {
    switch (kind) {
        case SetupKind::kDisplay:
            return &DisplayLayout();
        case SetupKind::kEvent:
            return &EventLayout();
        case SetupKind::kQOne:
            return &QuickSetupLayout();
        default:
            return nullptr;
    }
}

void ReadCamera(FormBuilder& b, const CameraSettings& c) {
    // The edit allows one character fewer than the name field's size.
    b.Text("name", "Name", kCameraNameField - 1, c.name);
    b.Step("contrast", "Contrast", c.contrast);
    b.Step("brightness", "Brightness", c.brightness);
    b.Step("hue", "Hue", c.hue);
    b.Step("saturation", "Saturation", c.saturation);
    b.List("bw", "B/W", CameraBwList(), c.bw);
    b.List("ptz_protocol", "PTZ Protocol", PtzProtocolList(), c.ptzProtocol);
    b.List("ptz_baud", "Baud Rate", PtzBaudList(), c.ptzBaud);
    // The edits take more than the DVR does, so the page's own messages can refuse it.
    b.Number("ptz_speed", "PTZ Speed", 99, c.ptzSpeed);
    b.Number("ptz_id", "PTZ ID", 999, c.ptzId);
}

void ReadNetwork(FormBuilder& b, const NetworkSettings& n) {
    b.List("type", "Network Type", NetworkTypeList(), n.type);
    b.Octets("ip", "Ip  Address", n.ip);
    b.Octets("mask", "Subnet Mask", n.mask);
    b.Octets("gateway", "Gateway", n.gateway);
    b.Number("video_port", "Video Port", kMaxNetworkPort, n.videoPort);
    b.Number("cmd_port", "Command Port", kMaxNetworkPort, n.cmdPort);
    b.Number("web_port", "Web Port", kMaxNetworkPort, n.webPort);
    b.Number("mobile_port", "Mobile Port", kMaxNetworkPort, n.mobilePort);
    b.Text("mail_to", "Send Mail", 20, n.mailTo);
    b.Text("smtp_server", "SMTP Server", 20, n.smtpServer);
    b.Number("smtp_port", "Port", kMaxNetworkPort, n.smtpPort);
    b.Text("smtp_id", "SMTP ID", 8, n.smtpId);
    b.Text("smtp_password", "Passwd", 8, n.smtpPassword, true);
    b.List("mail_period", "Period", MailPeriodList(), n.mailPeriod);
    b.Text("dvr_name", "DVR Name", 8, n.dvrName);
    b.Text("dvr_location", "DVR Location", 8, n.dvrLocation);
}

void ReadRecord(FormBuilder& b, const RecordSettings& r, bool pal) {
    b.List("mode", "Mode", RecordModeList(), r.mode);
    for (int c = 0; c < kRecordBlockChannels; ++c) {
        // Keys run "ch01_size", "ch01_quality", "ch01_fps" and so on, one trio per channel.
        // RecordOf rebuilds exactly these keys to read them back.
        const std::string ch = "ch" + Two(c + 1);
        b.List(ch + "_size", Two(c + 1) + " Size", RecordSizeList(), r.size[c]);
        b.List(ch + "_quality", Two(c + 1) + " Qulity", RecordQualityList(), r.quality[c]);
        // `pal` chooses which frame-rate items the stored index refers to.
        b.List(ch + "_fps", Two(c + 1) + " Fps", RecordRateList(pal), r.rate[c]);
    }
}

void ReadQuickInfo(FormBuilder& b, const QuickInfo& q) {
    b.Shown("ip", "IPADDRESS", q.ip);
    b.Shown("version", "S/W VERSION", q.version);
    b.Shown("mac", "MAC ADDRESS", q.mac);
    // Only the disks and USB devices the answer names get fields. The page makes rows for the
    // others itself and leaves them empty.
    for (std::size_t d = 0; d < q.disks.size(); ++d) {
        const std::string n = std::to_string(d + 1);
        b.Shown("disk" + n + "_model", "Model", q.disks[d].model);
        b.Shown("disk" + n + "_size", "Size", q.disks[d].size);
        b.Shown("disk" + n + "_use", "User %", q.disks[d].use);
        b.Shown("disk" + n + "_rectime", "Rectime", q.disks[d].recordTime);
    }
    // The DVD-ROM field exists only when the answer names one.
    if (q.dvdrom) b.Shown("dvdrom", "DVD-ROM", *q.dvdrom);
    for (std::size_t u = 0; u < q.usb.size(); ++u) {
        const std::string n = std::to_string(u + 1);
        b.Shown("usb" + n + "_1", "USB DRIVER", q.usb[u].first);
        b.Shown("usb" + n + "_2", "USB DRIVER", q.usb[u].second);
    }
}

// The form's values back in the codecs' settings. The form was read from the same kind.
int Number(const SetupForm& f, const char* key) {
    // `key` must name a field of the form, because Find's result is dereferenced directly.
    return f.numbers[*f.Find(key)];
}
const std::string& Text(const SetupForm& f, const char* key) {
    return f.texts[*f.Find(key)];
}

CameraSettings CameraOf(const SetupForm& f) {
    CameraSettings c;
    // The channel comes from the record that was read, not from a field, so no SetFormValue key
    // can move the write to another channel.
    c.channel = f.channel;
    c.name = Text(f, "name");
    c.contrast = Number(f, "contrast");
    c.brightness = Number(f, "brightness");
    c.hue = Number(f, "hue");
    c.saturation = Number(f, "saturation");
    c.bw = Number(f, "bw");
    c.ptzProtocol = Number(f, "ptz_protocol");
    c.ptzBaud = Number(f, "ptz_baud");
    c.ptzSpeed = Number(f, "ptz_speed");
    c.ptzId = Number(f, "ptz_id");
    return c;
}

NetworkSettings NetworkOf(const SetupForm& f) {
    NetworkSettings n;
    n.type = Number(f, "type");
    // Octet fields keep their value in `octets`, not in `numbers`.
    n.ip = f.octets[*f.Find("ip")];
    n.mask = f.octets[*f.Find("mask")];
    n.gateway = f.octets[*f.Find("gateway")];
    n.videoPort = Number(f, "video_port");
    n.cmdPort = Number(f, "cmd_port");
    n.webPort = Number(f, "web_port");
    n.mobilePort = Number(f, "mobile_port");
    n.mailTo = Text(f, "mail_to");
    n.smtpServer = Text(f, "smtp_server");
    n.smtpPort = Number(f, "smtp_port");
    n.smtpId = Text(f, "smtp_id");
    n.smtpPassword = Text(f, "smtp_password");
    n.mailPeriod = Number(f, "mail_period");
    n.dvrName = Text(f, "dvr_name");
    n.dvrLocation = Text(f, "dvr_location");
    return n;
}

RecordSettings RecordOf(const SetupForm& f) {
    RecordSettings r;
    r.mode = Number(f, "mode");
    for (int c = 0; c < kRecordBlockChannels; ++c) {
        const std::string ch = "ch" + Two(c + 1);
        r.size[c] = f.numbers[*f.Find(ch + "_size")];
        r.quality[c] = f.numbers[*f.Find(ch + "_quality")];
        r.rate[c] = f.numbers[*f.Find(ch + "_fps")];
    }
    return r;
}

// Only plain decimal digits covering the whole text are accepted. "", "12a", "-3" and a value too
// large for int all give nothing, since from_chars takes no '+' and reports overflow as an error.
std::optional<int> ParseNumber(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 0) return std::nullopt;
    return value;
}

}  // namespace

// Returns the first field with the key, found by a linear scan.
std::optional<std::size_t> SetupForm::Find(const std::string& key) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key) return i;
    }
    return std::nullopt;
}

std::optional<SetupForm> ReadSetupForm(SetupKind kind, std::span<const std::uint8_t> received,
                                       bool pal, int channelCount) {
    SetupForm form;
    form.kind = kind;
    FormBuilder b(form);
    // Each layout kind becomes one list field per layout entry, in layout order. Each field holds
    // the decoded index and carries that entry's bias.
    if (const ByteFieldLayout* layout = LayoutOf(kind)) {
        const std::optional<std::vector<int>> indexes = DecodeByteFields(*layout, received);
        if (!indexes) return std::nullopt;
        for (std::size_t i = 0; i < layout->fields.size(); ++i) {
            const ByteField& f = layout->fields[i];
            b.List(f.key, f.label, *f.list, (*indexes)[i], f.bias);
        }
        return form;
    }
    switch (kind) {
        case SetupKind::kCamera: {
            const std::optional<CameraSettings> c = DecodeCameraRecord(received, channelCount);
            if (!c) return std::nullopt;
            // Kept so that CameraOf writes the same channel that was read.
            form.channel = c->channel;
            ReadCamera(b, *c);
            return form;
        }
        case SetupKind::kNetwork: {
            const std::optional<NetworkSettings> n = DecodeNetworkBlock(received);
            if (!n) return std::nullopt;
            ReadNetwork(b, *n);
            return form;
        }
        case SetupKind::kRecord: {
            const std::optional<RecordSettings> r = DecodeRecordBlock(received);
            if (!r) return std::nullopt;
            ReadRecord(b, *r, pal);
            return form;
        }
        case SetupKind::kQuickInfo: {
            const std::optional<QuickInfo> q = DecodeQuickInfo(received);
            if (!q) return std::nullopt;
            ReadQuickInfo(b, *q);
            return form;
        }
        default:
            return std::nullopt;
    }
}

std::string FormValueText(const SetupForm& form, std::size_t i, bool showSecrets) {
    const FormField& f = form.fields.at(i);
    switch (f.type) {
        case FormFieldType::kList: {
            // An index outside the list shows the DVR's byte, which is the index plus the bias.
            // With bias 1, an index of 7 shows "?8".
            const std::optional<std::string_view> item = ListItem(*f.list, form.numbers[i]);
            return item ? std::string(*item) : "?" + std::to_string(form.numbers[i] + f.bias);
        }
        case FormFieldType::kNumber:
        case FormFieldType::kStep:
            return std::to_string(form.numbers[i]);
        case FormFieldType::kText:
            // A secret always shows the same fixed mask, so the mask says nothing about the text's
            // length.
            return f.secret && !showSecrets ? kSecretMask : form.texts[i];
        case FormFieldType::kReadOnly:
            return form.texts[i];
        case FormFieldType::kOctets: {
            const std::array<int, 4>& o = form.octets[i];
            return std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) +
                   "." + std::to_string(o[3]);
        }
    }
    return {};
}

std::optional<std::string> SetFormValue(SetupForm& form, const std::string& key,
                                        const std::string& value) {
    const std::optional<std::size_t> at = form.Find(key);
    // Each refusal comes back as the message text, and in that case the form is not changed.
    if (!at) return "unknown field " + key;
    const FormField& f = form.fields[*at];
    switch (f.type) {
        case FormFieldType::kList: {
            // Matching is exact against the item texts, as FormValueText prints them.
            const std::optional<int> index = ListIndex(*f.list, value);
            if (!index) {
                std::string items;
                // The message names every item of the list, separated by commas.
                for (std::string_view item : *f.list)
                    items += (items.empty() ? "" : ", ") + std::string(item);
                return key + " must be one of: " + items;
            }
            form.numbers[*at] = *index;
            return std::nullopt;
        }
        case FormFieldType::kNumber:
        case FormFieldType::kStep: {
            const std::optional<int> n = ParseNumber(value);
            // For a step field, `max` is 9, as set by the builder.
            if (!n || *n > f.max) return key + " must be a number 0.." + std::to_string(f.max);
            form.numbers[*at] = *n;
            return std::nullopt;
        }
        case FormFieldType::kText:
            form.texts[*at] = value;
            return std::nullopt;
        case FormFieldType::kOctets: {
            std::array<int, 4> o{};
            std::size_t from = 0;
            for (int k = 0; k < 4; ++k) {
                const std::size_t dot = k < 3 ? value.find('.', from) : value.size();
                if (dot == std::string::npos) return key + " must be four numbers a.b.c.d";
                const std::optional<int> n = ParseNumber(value.substr(from, dot - from));
                if (!n || *n > 999) return key + " must be four numbers a.b.c.d";
                o[static_cast<std::size_t>(k)] = *n;
                from = dot + 1;
            }
            // The octets change only after all four parts have parsed, so a refused value leaves
            // the old address in place.
            form.octets[*at] = o;
            return std::nullopt;
        }
        case FormFieldType::kReadOnly:
            return key + " cannot be set";
    }
    // Reached only for a type value outside the enum.
    return "unknown field " + key;
}

SetupWritePlan PrepareSetupWrite(const SetupForm& form, std::span<const std::uint8_t> received,
                                 const SetupContext& context) {
    SetupWritePlan plan;
    // A write needs a received block to build over. Without one, or for the quick info, which has
    // no write, the time-out message asks the operator to reload.
    if (received.empty() || form.kind == SetupKind::kQuickInfo) {
        plan.refusal = kSetupTimeOut;
        return plan;
    }
    if (const ByteFieldLayout* layout = LayoutOf(form.kind)) {
        // A received block of another size than the layout's cannot be built over, so it is
        // refused the same way.
        if (received.size() != layout->size) {
            plan.refusal = kSetupTimeOut;
            return plan;
        }
        // The check's message is stored in `refusal` and tested in one step; any message stops the
        // write here.
        if ((plan.refusal = CheckByteFields(*layout, form.numbers))) return plan;
        if (form.kind == SetupKind::kDisplay) {
            // Quad spot mode is list index 1. It is refused when the login did not allow it.
            if (Number(form, "spot_mode") == 1 && !context.quadSpotAllowed) {
                plan.refusal = kQuadSpotRefused;
                return plan;
            }
            // The size was checked above, so the current format is always readable here. The
            // form's index 0 stays 0 and any other index counts as 1. The reboot question is asked
            // only when that differs from the received format.
            const std::optional<int> current = DisplayVideoFormat(received);
            if (!current || *current != (Number(form, "video_format") == 0 ? 0 : 1))
                plan.question = kFormatQuestion;
        }
        plan.block = EncodeByteFieldBlock(*layout, received, form.numbers);
        return plan;
    }
    switch (form.kind) {
        case SetupKind::kCamera: {
            const CameraSettings c = CameraOf(form);
            // The camera's block is built from its settings alone; `received` is not consulted.
            if ((plan.refusal = CheckCameraSettings(c))) return plan;
            plan.block = EncodeCameraSetBlock(c);
            return plan;
        }
        case SetupKind::kNetwork: {
            const NetworkSettings n = NetworkOf(form);
            // The settings are checked before the block's size, so a bad value is reported even
            // when the received block is unusable.
            if ((plan.refusal = CheckNetworkSettings(n))) return plan;
            if (received.size() != kNetworkBlockSize) {
                plan.refusal = kSetupTimeOut;
                return plan;
            }
            // Every network write asks the question, whatever changed.
            plan.question = kNetworkQuestion;
            plan.block = EncodeNetworkSetBlock(received, n);
            return plan;
        }
        case SetupKind::kRecord: {
            const RecordSettings r = RecordOf(form);
            if ((plan.refusal = CheckRecordSettings(r))) return plan;
            if (received.size() != kRecordBlockSize) {
                plan.refusal = kSetupTimeOut;
                return plan;
            }
            // The frame-rate budget is checked only in user-set mode. Other modes pass on
            // CheckRecordSettings alone.
            if (r.mode == static_cast<int>(RecordMode::kUserSet) &&
                (plan.refusal = CheckRecordBudget(r, context.pal, context.fullModel))) {
                return plan;
            }
            plan.block = EncodeRecordBlock(received, r);
            return plan;
        }
        default:
            plan.refusal = kSetupTimeOut;
            return plan;
    }
}

void LogSetupWrite(const SetupForm& form) {
    switch (form.kind) {
        case SetupKind::kCamera:
            // The channel is logged 0-based.
            WriteLog("CH %d BW %d", form.channel, Number(form, "bw"));
            return;
        case SetupKind::kNetwork:
            WriteLog("Video Port = %d Cmd Port = %d mailport = %d ", Number(form, "video_port"),
                     Number(form, "cmd_port"), Number(form, "smtp_port"));
            return;
        case SetupKind::kEvent:
            // Logs the second field's value under the SENSOR[0] label. at() throws
            // std::out_of_range for a form with fewer fields.
            WriteLog("EVENT.... SENSOR[0] %d", form.numbers.at(1));
            WriteLog("VELTRO UPDATA EVENT");
            return;
        case SetupKind::kQOne:
            // These are the first six values in block order, which is not the numbered order the
            // page shows.
            WriteLog("QOneinfo  %d %d %d %d %d %d", form.numbers.at(0), form.numbers.at(1),
                     form.numbers.at(2), form.numbers.at(3), form.numbers.at(4),
                     form.numbers.at(5));
            return;
        default:
            return;
    }
}

std::optional<int> DisplayVideoFormat(std::span<const std::uint8_t> display) {
    if (display.size() != DisplayLayout().size) return std::nullopt;
    // Any nonzero byte counts as PAL, reported as 1.
    return display[kDisplayVideoFormatOffset] == 0 ? 0 : 1;
}

}  // namespace quenmar
