// Command answers as a slot's command receive thread reads them. The input is the byte stream
// a DVR sends on the command connection: 76-byte packets, the entries of list pages, setup
// blocks, notices, user-list lines, keep-alive answers, in any order and cut anywhere. It is
// written into the slot's real socket and CommandReceiver::ReceiveOne reads and dispatches
// packets until the stream is used up.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/view_state.h"
#include "keep.h"
#include "loopback_feed.h"
#include "net/answer_store.h"
#include "net/command_receiver.h"
#include "net/dvr_slot.h"

namespace quenmar::fuzz {
namespace {

// Sums what it is handed, so that every byte the receiver passes on is actually read.
class ReadingListener : public CommandListener {
  public:
    void OnUserLine(int, const std::string& line) override { Read(line); }
    void OnNotice(int, const std::string& text, std::uint32_t kind, std::uint32_t number) override {
        Read(text);
        sum += kind + number;
    }
    void Read(const std::string& s) {
        for (char c : s)
            sum += static_cast<std::uint8_t>(c);
    }
    std::uint64_t sum = 0;
};

// Slot 0 online, its command connection fed by us; made once for the whole run.
struct Harness {
    Harness() {
        for (int i = 0; i < kDvrSlots; ++i) {
            slots[i] = std::make_unique<DvrSlot>(i, ImmediateTimings());
            all[i] = slots[i].get();
        }
        feed = std::make_unique<LoopbackFeed>(slots[0]->sockets, SocketKind::kCommand);
        slots[0]->glBConnect = 1;
        view.m_indexSelect = 0;
        view.m_nSelChannel = 0;
    }

    std::array<std::unique_ptr<DvrSlot>, kDvrSlots> slots;
    std::array<DvrSlot*, kDvrSlots> all{};
    ViewState view;
    std::unique_ptr<LoopbackFeed> feed;
};

// Reads back everything the answers left in the store.
std::uint64_t ReadStore(const AnswerStore& answers) {
    std::uint64_t sum = 0;
    for (int k = 0; k < kListKinds; ++k) {
        for (const ListRecord& r : answers.Records(static_cast<ListKind>(k))) {
            sum += r.position + r.total;
            for (std::uint8_t b : r.raw)
                sum += b;
        }
    }
    for (int k = 0; k < kSetupKinds; ++k) {
        for (std::uint8_t b : answers.Setup(0, static_cast<SetupKind>(k)))
            sum += b;
    }
    for (int c = 0; c < kSetupCameraChannels; ++c) {
        for (std::uint8_t b : answers.CameraRecord(0, c))
            sum += b;
    }
    return sum;
}

}  // namespace
}  // namespace quenmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmar;
    static fuzz::Harness h;
    // A fresh store and receiver per input: the lists only ever grow.
    AnswerStore answers;
    // Every list asked for by this slot, so pages are stored as a requested list's are.
    for (int k = 0; k < kListKinds; ++k)
        answers.BeginRequest(static_cast<ListKind>(k), 0);
    fuzz::ReadingListener listener;
    CommandReceiver receiver(*h.slots[0], h.all, h.view, answers, &listener, /*idleMs=*/0);

    h.feed->Feed(data, size);
    while (receiver.ReceiveOne()) {
    }
    h.feed->Drain();

    std::uint64_t sum = fuzz::ReadStore(answers) + listener.sum;
    fuzz::Keep(sum);
    return 0;
}
