/*
 * Runs dvrctl setup get and set against one slot. RunSetup checks the account's remote-control
 * right and the camera channel; for a set it also checks the words on a blank form. It then tells
 * the DVR "Remote Control" and holds a SetupSheetPause for the rest of the run. RunGet reads and
 * prints a block; RunSet reads it, edits its form, runs PrepareSetupWrite's checks, sends the
 * write and reads it back through Verify. Every read goes through FetchSetup, and each failure
 * maps to one exit status.
 */
#include "setup_command.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ini_file.h"
#include "playback/view_modes.h"
#include "setup/session_setup_link.h"
#include "setup/setup_exchange.h"
#include "setup/setup_form.h"
#include "setup_edit.h"
#include "setup_fetch.h"
#include "setup_output.h"

namespace dvrctl {
namespace {

using quenmar::SetupForm;
using quenmar::SetupKind;

// What the button tells the DVR before its setup sheet opens.
constexpr char kRemoteControlNotice[] = "Remote Control";

// What a get or set carries between steps: the run, the setup link over its sessions, the read
// waits, and the slot's video format and clamped channel count.
struct SetupRun {
    Run& r;
    quenmar::SessionSetupLink link;
    SetupFetchWaits waits;
    bool pal = false;
    int channels = 0;

    const SetupLine& line() const { return r.o.setup; }
    SetupKind kind() const { return *r.o.setup.kind; }
};

void PrintLines(std::ostream& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        out << line << "\n";
}

// Writes through WriteFileAtomically; a failure is printed here, so callers only return
// kExitFailed.
bool WriteBytes(Run& r, const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (quenmar::WriteFileAtomically(path, view, std::nullopt)) return true;
    r.err << "Cannot write " << path << "\n";
    return false;
}

// A failed read's exit status, its message printed.
int FetchFailure(Run& r, const SetupFetch& fetch) {
    if (fetch.status == SetupFetch::Status::kLost) return kExitLost;  // Tick has said so
    r.err << SetupFetchMessage(fetch.status) << "\n";
    return kExitFailed;
}

// A block the form cannot be read from (the wrong size): the DVR's answer is not usable.
int UnreadableAnswer(Run& r, std::size_t bytes) {
    r.err << "The DVR's " << SetupKindWord(r.o.setup.kind.value()) << " answer of " << bytes
          << " bytes could not be read\n";
    return kExitFailed;
}

// The block a write is built over: the answer, for the camera its channel's record.
std::vector<std::uint8_t> Received(const SetupRun& s, const SetupFetch& fetch) {
    // A camera write edits one channel's record, picked by --channel from the records indexed by
    // channel.
    if (s.kind() != SetupKind::kCamera) return fetch.block;
    return fetch.records.at(static_cast<std::size_t>(s.r.o.channel));
}

int RunGet(SetupRun& s) {
    Run& r = s.r;
    const SetupFetch fetch = FetchSetup(r, s.link, s.kind(), r.o.channel, s.waits);
    if (fetch.status != SetupFetch::Status::kOk) return FetchFailure(r, fetch);
    if (s.kind() != SetupKind::kCamera) {
        // -o keeps the answer's bytes even when the form below cannot read them.
        if (!r.o.outputFile.empty() && !WriteBytes(r, r.o.outputFile, fetch.block)) {
            return kExitFailed;
        }
        const std::optional<SetupForm> form =
            quenmar::ReadSetupForm(s.kind(), fetch.block, s.pal, s.channels);
        if (!form) return UnreadableAnswer(r, fetch.block.size());
        PrintLines(r.out, SetupFormLines(*form, s.line().showSecrets));
        return kExitOk;
    }
    // The camera: one channel, or every channel that answered, in channel order.
    const bool one = r.o.channel >= 0;
    // Collects the records that were present, in channel order, so -o holds their bytes back to
    // back.
    std::vector<std::uint8_t> raw;
    int status = kExitOk;
    for (int c = 0; c < s.channels; ++c) {
        if (one && c != r.o.channel) continue;
        const std::vector<std::uint8_t>& record = fetch.records[static_cast<std::size_t>(c)];
        if (record.empty()) continue;
        raw.insert(raw.end(), record.begin(), record.end());
        const std::optional<SetupForm> form =
            quenmar::ReadSetupForm(SetupKind::kCamera, record, s.pal, s.channels);
        // An unreadable record fails the exit status, but the other channels still print.
        if (!form) {
            status = UnreadableAnswer(r, record.size());
            continue;
        }
        // Across all channels each line is prefixed with its channel name, e.g. "CH02 " for
        // channel 1.
        PrintLines(r.out,
                   SetupFormLines(*form, s.line().showSecrets, one ? "" : ChannelName(c) + " "));
    }
    // The bytes are written after printing, including those of records that did not read.
    if (!r.o.outputFile.empty() && !WriteBytes(r, r.o.outputFile, raw)) return kExitFailed;
    return status;
}

// Reads the block again after a write and compares it with what was written.
int Verify(SetupRun& s, const SetupForm& written) {
    Run& r = s.r;
    const SetupFetch fetch = FetchSetup(r, s.link, s.kind(), r.o.channel, s.waits);
    if (fetch.status != SetupFetch::Status::kOk) return FetchFailure(r, fetch);
    const std::vector<std::uint8_t> received = Received(s, fetch);
    const std::optional<SetupForm> reread =
        quenmar::ReadSetupForm(s.kind(), received, s.pal, s.channels);
    if (!reread) return UnreadableAnswer(r, received.size());
    // Each field whose reread value differs from what was written gives one line; none means the
    // DVR took them all.
    const std::vector<std::string> lines = NotAppliedLines(written, *reread, s.line().showSecrets);
    if (lines.empty()) {
        r.out << "verified\n";
        return kExitOk;
    }
    PrintLines(r.out, lines);
    return kExitNotApplied;
}

int RunSet(SetupRun& s) {
    Run& r = s.r;
    const quenmar::DvrSlot& slot = r.sessions.Slot(r.slot);
    const SetupFetch fetch = FetchSetup(r, s.link, s.kind(), r.o.channel, s.waits);
    if (fetch.status != SetupFetch::Status::kOk) return FetchFailure(r, fetch);
    const std::vector<std::uint8_t> received = Received(s, fetch);
    std::optional<SetupForm> form = quenmar::ReadSetupForm(s.kind(), received, s.pal, s.channels);
    if (!form) return UnreadableAnswer(r, received.size());
    // The values are applied again, now over the DVR's block; RunSetup already checked them on a
    // blank form.
    if (const std::optional<std::string> refusal = ApplySetupValues(*form, s.line().values)) {
        r.err << "dvrctl: " << *refusal << "\n";
        return kExitUsage;
    }
    quenmar::SetupContext context;
    context.pal = s.pal;
    context.fullModel = slot.chip_flag.load() == 1;
    context.quadSpotAllowed = slot.sys_s1.load() == 0;
    // The plan holds the block to send, or a refusal with the page's message, and may carry a
    // Yes/No question.
    const quenmar::SetupWritePlan plan = quenmar::PrepareSetupWrite(*form, received, context);
    if (plan.refusal) {
        r.err << *plan.refusal << "\n";
        return kExitRefused;
    }
    // The block goes to the file before the question is asked, so it is kept even when the write
    // is not sent.
    if (!s.line().blockOutFile.empty() && !WriteBytes(r, s.line().blockOutFile, plan.block)) {
        return kExitFailed;
    }
    if (plan.question && !s.line().yes) {
        r.err << *plan.question << "\n"
              << "dvrctl: not sent; --yes answers Yes\n";
        return kExitRefused;
    }
    quenmar::LogSetupWrite(*form);
    switch (quenmar::RunSetupSet(s.link, r.slot, s.kind(), plan.block)) {
        case quenmar::SetupSetResult::kSent:
            break;
        // kNotSent leaves the connection up; only an abandoned write drops the slot.
        case quenmar::SetupSetResult::kNotSent:
            r.err << quenmar::kSetupSendError << "\n";
            return kExitFailed;
        case quenmar::SetupSetResult::kAbandoned:
            // Part of the write may have left: the DVR would read our next packets as its rest.
            r.sessions.DisconnectSlot(r.slot);
            r.err << quenmar::kSetupSendError << "\n";
            return kExitFailed;
    }
    // Flushed so the sent line shows before the verifying read, which can wait.
    r.out << SentLine(quenmar::SetupSetCode(s.kind()), plan.block.size()) << "\n" << std::flush;
    // A network write or a new video format reboots the DVR: nothing to read back.
    if (s.line().noVerify || plan.question) return kExitOk;
    return Verify(s, *form);
}

}  // namespace

int RunSetup(Run& r) {
    const SetupLine& line = r.o.setup;
    quenmar::DvrSlot& slot = r.sessions.Slot(r.slot);
    // Any RemoteControl value but 1 refuses, printing the message built from all three rights.
    if (slot.RemoteControl.load() != 1) {
        quenmar::AccountRights rights;
        rights.RemoteControl = slot.RemoteControl.load();
        rights.PlayBack = slot.PlayBack.load();
        rights.Backup = slot.Backup.load();
        r.err << quenmar::LimitedAccountMessage(rights) << "\n";
        return kExitRefused;
    }
    SetupRun s{r, quenmar::SessionSetupLink(r.sessions),
               SetupFetchWaits{r.settings.setupWaits, r.settings.setupCameraQuietMs}};
    s.pal = slot.Ntpal.load() != 0;
    // Clamped to 0..kSetupCameraChannels; with 4 channels, channel index 4 prints as CH05 and is
    // refused below.
    s.channels = std::clamp(slot.m_nMaxChannel.load(), 0, quenmar::kSetupCameraChannels);
    if (s.kind() == SetupKind::kCamera && r.o.channel >= s.channels) {
        r.err << "dvrctl: " << ChannelName(r.o.channel) << ": the DVR has " << s.channels
              << " channels\n";
        return kExitUsage;
    }
    if (line.action == SetupAction::kSet) {
        // Fields and values are checked before anything is asked of the DVR.
        SetupForm blank = BlankSetupForm(s.kind(), s.pal);
        // A blank form has the DVR's fields, so unknown keys and bad values fail here with
        // kExitUsage.
        if (const std::optional<std::string> refusal = ApplySetupValues(blank, line.values)) {
            r.err << "dvrctl: " << *refusal << "\n";
            return kExitUsage;
        }
    }
    // The notice goes out before the pause starts; the pause is a local, so it lasts until RunGet
    // or RunSet returns.
    r.sessions.SendNotice(kRemoteControlNotice);
    const SetupSheetPause pause(slot);
    return line.action == SetupAction::kGet ? RunGet(s) : RunSet(s);
}

}  // namespace dvrctl
