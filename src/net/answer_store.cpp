#include "net/answer_store.h"

#include <iterator>

namespace quenmar {

void AnswerStore::Append(ListKind kind, std::vector<ListRecord> records) {
    List& list = ListAt(kind);
    std::lock_guard lock(list.mutex);
    list.records.insert(list.records.end(), std::make_move_iterator(records.begin()),
                        std::make_move_iterator(records.end()));
}

std::vector<ListRecord> AnswerStore::Records(ListKind kind) const {
    const List& list = ListAt(kind);
    std::lock_guard lock(list.mutex);
    return list.records;
}

std::size_t AnswerStore::Size(ListKind kind) const {
    const List& list = ListAt(kind);
    std::lock_guard lock(list.mutex);
    return list.records.size();
}

void AnswerStore::Clear(ListKind kind) {
    List& list = ListAt(kind);
    std::lock_guard lock(list.mutex);
    list.records.clear();
}

void AnswerStore::StoreSetup(SetupKind kind, std::span<const std::uint8_t> block) {
    if (kind == SetupKind::kCamera && block.size() == kCameraRecordSize && block[0] < 16) {
        std::lock_guard lock(m_cameraMutex);
        m_cameraRecords[block[0]].assign(block.begin(), block.end());
    }
    SetupBlock& setup = SetupAt(kind);
    {
        std::lock_guard lock(setup.mutex);
        setup.bytes.assign(block.begin(), block.end());
    }
    if (kind != SetupKind::kQOne) setup.done.store(1, std::memory_order_release);
}

std::vector<std::uint8_t> AnswerStore::Setup(SetupKind kind) const {
    const SetupBlock& setup = SetupAt(kind);
    std::lock_guard lock(setup.mutex);
    return setup.bytes;
}

std::vector<std::uint8_t> AnswerStore::CameraRecord(int channel) const {
    if (channel < 0 || channel >= 16) return {};
    std::lock_guard lock(m_cameraMutex);
    return m_cameraRecords[static_cast<std::size_t>(channel)];
}

}  // namespace quenmar
