/*
 * Holds the read and write command codes and log texts for each setup kind, and runs both
 * exchanges over a SetupLink. A read is a SetupGet: Start clears the slot's earlier answer for the
 * kind and sends the request. Poll is then called until the answer store marks the kind done or
 * the poll count runs out, and RunSetupGet sleeps PollIntervalMs between polls. A write sends
 * header and block in one call; when part of it may have left, the slot is abandoned.
 */
#include "setup/setup_exchange.h"

#include <array>

#include "base/log.h"

namespace quenmar {
namespace {

struct KindTexts {
    std::uint32_t getCode;
    std::uint32_t setCode;
    const char* trace;      // the read's trace line without its number; null: none
    const char* traceTail;  // after the number
    const char* getError;
    const char* setError;
    const char* blockError;
};

const KindTexts& TextsOf(SetupKind kind) {
    // Indexed by the kind's value, so the rows must stay in SetupKind's order, which differs from
    // the sheet's tab order; a setCode of 0, as for quick info, means the kind has no write.
    static const std::array<KindTexts, kSetupKinds> texts = {{
        {QUICK_INFO, 0, nullptr, nullptr, "Error Send QUICK_INFO", nullptr, nullptr},
        {CMD_CAMERA_INFO_GET_REQ, CMD_CAMERA_INFO_SET_REQ, "RemoteCamerainfoGetReq ", "..",
         "Error Send CAMERA_INFO", "Error Send CMD_CAMERA_INFO_SET_REQ",
         "Error Recv CMD_CAMERA_INFO_SET_REQ_DATA"},
        {CMD_DISPLAY_INFO_GET_REQ, CMD_DISPLAY_INFO_SET_REQ, "RemoteDisplayinfoGetReq  ", "...",
         "Error Send Display_RES", "Error Send CMD_DISPLAY_INFO_SET_REQ",
         "Error Recv CMD_DISPLAY_INFO_SET_REQ_DATA"},
        {CMD_RECORD_INFO_GET_REQ, CMD_RECORD_INFO_SET_REQ, "RemoteRecordinfoGetReq  ", "...",
         "Error Send CMD_RECORD_INFO_GET_REQ", "Error Send CMD_RECORD_INFO_SET_REQ",
         "Error Recv CMD_RECORD_INFO_SET_REQ_DATA"},
        {CMD_EVENT_INFO_GET_REQ, CMD_EVENT_INFO_SET_REQ, nullptr, nullptr, "Error Send Eventinfo",
         "Error Send CMD_EVENT_INFO_SET_REQ", "Error Recv CMD_EVENT_INFO_SET_REQ_DATA"},
        {CMD_NETWORK_INFO_GET_REQ, CMD_NETWORK_INFO_SET_REQ, nullptr, nullptr,
         "Error Send NETWORK_INFO", "Error Send CMD_NETWORK_INFO_SET_REQ",
         "Error Recv CMD_NETWORK_INFO_SET_REQ_DATA"},
        // The quick setup's block failure has no line of its own; it is named like the others.
        {QONE_INFO, CMD_QONE_INFO_SET_REQ, nullptr, nullptr, "Error Send QONE_INFO",
         "Error Send QONE_INFO", "Error Recv CMD_QONE_INFO_SET_REQ_DATA"},
    }};
    return texts[static_cast<std::size_t>(kind)];
}

// Kinds with a null trace log no steps; the others log step 1 before the request, 2 after it was
// sent and 3 when it was answered.
void Trace(SetupKind kind, int step) {
    const KindTexts& t = TextsOf(kind);
    if (t.trace != nullptr) WriteLog("%s%d%s", t.trace, step, t.traceTail);
}

}  // namespace

std::optional<std::string> SetupGetMessage(SetupGetResult result) {
    switch (result) {
        case SetupGetResult::kSendFailed:
            return std::string(kSetupSendError);
        case SetupGetResult::kTimedOut:
            return std::string(kSetupTimeOut);
        case SetupGetResult::kOk:
            break;
    }
    return std::nullopt;
}

std::uint32_t SetupGetCode(SetupKind kind) {
    return TextsOf(kind).getCode;
}

std::uint32_t SetupSetCode(SetupKind kind) {
    return TextsOf(kind).setCode;
}

SetupGet::SetupGet(SetupLink& link, AnswerStore& answers, int slot, SetupKind kind,
                   SetupWaits waits)
    : m_link(link), m_answers(answers), m_slot(slot), m_kind(kind), m_waits(waits) {}

std::optional<SetupGetResult> SetupGet::Start() {
    Trace(m_kind, 1);
    m_polls = 0;
    // Whatever this slot sent before belongs to an earlier request.
    m_answers.ClearSetup(m_slot, m_kind);
    if (!m_link.SendRequest(m_slot, MakePacket(TextsOf(m_kind).getCode))) {
        WriteLog("%s", TextsOf(m_kind).getError);
        return SetupGetResult::kSendFailed;
    }
    Trace(m_kind, 2);
    return std::nullopt;
}

std::optional<SetupGetResult> SetupGet::Poll() {
    if (m_answers.IsSetupDone(m_slot, m_kind)) {
        Trace(m_kind, 3);
        // The done flag is cleared on either outcome so it cannot answer the next read.
        m_answers.ClearSetupDone(m_slot, m_kind);
        return SetupGetResult::kOk;
    }
    // The done check comes first, so an answer seen on the last poll still counts. With polls = 3,
    // the third Poll without an answer times out after two sleeps in RunSetupGet; a polls value of
    // 0 or less times out on the first Poll.
    if (++m_polls >= m_waits.polls) {
        m_answers.ClearSetupDone(m_slot, m_kind);
        return SetupGetResult::kTimedOut;
    }
    return std::nullopt;
}

int SetupGet::PollIntervalMs() const {
    return m_kind == SetupKind::kQuickInfo ? m_waits.quickInfoPollMs : m_waits.pollMs;
}

SetupGetResult RunSetupGet(SetupLink& link, AnswerStore& answers, int slot, SetupKind kind,
                           const SetupWaits& waits, const std::function<void(int)>& sleepMs) {
    SetupGet get(link, answers, slot, kind, waits);
    if (const std::optional<SetupGetResult> failed = get.Start()) return *failed;
    for (;;) {
        if (const std::optional<SetupGetResult> done = get.Poll()) return *done;
        sleepMs(get.PollIntervalMs());
    }
}

SetupSetResult RunSetupSet(SetupLink& link, int slot, SetupKind kind,
                           std::span<const std::uint8_t> block) {
    const KindTexts& t = TextsOf(kind);
    // A kind with no write code returns kNotSent without sending anything.
    if (t.setCode == 0) return SetupSetResult::kNotSent;
    switch (link.SendWithBlock(slot, MakePacket(t.setCode), block)) {
        case BlockSendResult::kSent:
            return SetupSetResult::kSent;
        case BlockSendResult::kNothingSent:
            WriteLog("%s", t.setError);
            return SetupSetResult::kNotSent;
        // A failed header or block falls out of the switch: part of the write may have left, so
        // the slot is abandoned instead of reported as not sent.
        case BlockSendResult::kPacketFailed:
            WriteLog("%s", t.setError);
            break;
        case BlockSendResult::kBlockFailed:
            WriteLog("%s", t.blockError);
            break;
    }
    link.Abandon(slot);
    return SetupSetResult::kAbandoned;
}

}  // namespace quenmar
