/*
 * Turns the words of a DVR's login answer into account rights, device bits and channel-stepping
 * limits, builds the login, logout, channel and notice requests on top of the packet accessors,
 * and stores a slot's shared state. The decode functions are pure. A DvrSlot keeps their results
 * in separate atomics through its setters, and its getters rebuild the structs by loading each
 * one. ReadGate is a flag under a mutex with a condition variable, so a waiter can give up after a
 * time limit.
 */
#include "net/dvr_slot.h"

#include <utility>

namespace quenmar {

AccountRights DecodeAccountWord(std::uint32_t account) {
    AccountRights r;
    // The level is taken before the administrator test, so both paths report the low four bits;
    // account 1 gives level 1.
    r.level = static_cast<int>(account & 0xFu);
    // The test is on the whole word, not on the level. 0x11 has level 1 but goes on to the bit
    // decoding, where bits 5 to 8 are clear, so it gets no rights.
    if (account == 0 || account == 1) {
        // The DVR's administrator accounts: all rights, whatever the bits say.
        r.RemoteControl = r.PlayBack = r.Backup = r.fourthRight = 1;
        return r;
    }
    // Example 0x1A2: bit 5 is 1, bit 6 is 0, bit 7 is 1 and bit 8 is 1. That gives fourthRight,
    // PlayBack and RemoteControl but not Backup, at level 2.
    r.fourthRight = (account >> 5) & 1u;
    r.Backup = (account >> 6) & 1u;
    r.PlayBack = (account >> 7) & 1u;
    r.RemoteControl = (account >> 8) & 1u;
    return r;
}

DeviceBits DecodeDeviceWord(std::uint32_t device) {
    DeviceBits b;
    // Bit 1 is not read. Example 0x5: sys_s1 0, chip_flag 1, Ntpal 1.
    b.sys_s1 = (device >> 3) & 1u;
    b.chip_flag = (device >> 2) & 1u;
    b.Ntpal = device & 1u;
    return b;
}

ChannelLimits ChannelLimitsFor(std::uint32_t channelCount) {
    // Results are {highest channel index, highest page of four}. A count of 8 steps through
    // channels 0..7 in pages 0..1; 16, 0 or any unlisted count gets the widest limits.
    switch (channelCount) {
        case 4:
        case 5:
            return {3, 0};
        case 8:
        case 9:
            return {7, 1};
        default:
            return {15, 3};
    }
}

std::optional<std::string_view> LevelNoticeText(int level, ConnectEntry entry) {
    // The entry only changes the text for levels 0 and 1. Negative levels and levels above 4 give
    // no notice.
    switch (level) {
        case 0:
        case 1:
            return entry == ConnectEntry::kButton ? std::string_view("Administor Login!")
                                                  : std::string_view("Administrator Login!");
        case 2:
            return std::string_view("User 1 Login!");
        case 3:
            return std::string_view("User 2 Login!");
        case 4:
            return std::string_view("User 3 Login!");
        default:
            return std::nullopt;
    }
}

LoginAnswer ParseLoginAnswer(const PktHdr& answer) {
    LoginAnswer a;
    // accepted needs both the login code and kLoginAccepted in the u32 at 12. Account, device and
    // channels are read from their offsets whatever the code is.
    a.isLoginAnswer = answer.idxCmd() == CMD_ACK_LOGIN;
    a.accepted = a.isLoginAnswer && GetU32(answer, kLoginResultOffset) == kLoginAccepted;
    a.account = GetU32(answer, kLoginAccountOffset);
    a.device = GetU32(answer, kLoginDeviceOffset);
    a.channels = GetU32(answer, kLoginChannelsOffset);
    return a;
}

PktHdr MakeLoginPacket(std::string_view id, std::string_view password) {
    PktHdr pkt = MakePacket(CMD_REQ_LOGIN);
    // Id and password each go into an 8-byte field, cut at 8 bytes and zero-padded, so "admin"
    // fills 5 bytes plus 3 zeros.
    SetU32(pkt, 12, kLoginSubCode);
    SetText(pkt, kLoginIdOffset, kLoginFieldSize, id);
    SetText(pkt, kLoginPasswordOffset, kLoginFieldSize, password);
    return pkt;
}

PktHdr MakeLogoutPacket() {
    PktHdr pkt = MakePacket(CMD_REQ_LOGOUT);
    SetU32(pkt, 12, kLogoutSubCode);
    return pkt;
}

PktHdr MakeChannelRequest(std::uint32_t mask) {
    PktHdr pkt = MakePacket(CONTROL_CMD);
    SetU32(pkt, 12, 0);
    // Bit c of this word asks for channel c: mask 0x5 asks for channels 0 and 2.
    SetU32(pkt, 16, mask);
    return pkt;
}

PktHdr MakeNoticePacket(std::string_view text) {
    PktHdr pkt = MakePacket(NOTICE_MSG);
    SetU32(pkt, 12, 5);
    SetU32(pkt, 16, 1);
    SetText(pkt, 20, 32, text);
    return pkt;
}

void ReadGate::Acquire() {
    std::unique_lock lock(m_mutex);
    // The predicate form re-checks m_busy after every wake, so a spurious wakeup, or losing the
    // race to another waiter, just waits again.
    m_freed.wait(lock, [this] { return !m_busy; });
    m_busy = true;
}

bool ReadGate::AcquireFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // wait_for returns the predicate's last value, so false means the gate was still busy at the
    // limit; m_busy is then left as its holder set it.
    if (!m_freed.wait_for(lock, limit, [this] { return !m_busy; })) return false;
    m_busy = true;
    return true;
}

void ReadGate::Release() {
    {
        std::lock_guard lock(m_mutex);
        m_busy = false;
    }
    // Notifying after the lock is released lets the woken waiter take the mutex at once. One wake
    // is enough, since only one thread can hold the gate.
    m_freed.notify_one();
}

DvrSlot::DvrSlot(int index, NetTimings timings) : sockets(index, timings), m_index(index) {}

std::string DvrSlot::DvrName() const {
    std::lock_guard lock(m_nameMutex);
    return m_strDvrName;
}

void DvrSlot::SetDvrName(std::string name) {
    std::lock_guard lock(m_nameMutex);
    m_strDvrName = std::move(name);
}

void DvrSlot::SetRights(const AccountRights& rights) {
    m_nUserLevel.store(rights.level);
    RemoteControl.store(rights.RemoteControl);
    PlayBack.store(rights.PlayBack);
    Backup.store(rights.Backup);
    FourthRight.store(rights.fourthRight);
}

AccountRights DvrSlot::Rights() const {
    // Each atomic is loaded on its own, so a read that overlaps SetRights may combine fields from
    // before and after it.
    return {m_nUserLevel.load(), RemoteControl.load(), PlayBack.load(), Backup.load(),
            FourthRight.load()};
}

void DvrSlot::SetDeviceBits(const DeviceBits& bits) {
    sys_s1.store(bits.sys_s1);
    chip_flag.store(bits.chip_flag);
    Ntpal.store(bits.Ntpal);
}

DeviceBits DvrSlot::Device() const {
    return {sys_s1.load(), chip_flag.load(), Ntpal.load()};
}

void DvrSlot::SetLimits(const ChannelLimits& limits) {
    highestChannel.store(limits.highestChannel);
    highestPageOf4.store(limits.highestPageOf4);
}

ChannelLimits DvrSlot::Limits() const {
    return {highestChannel.load(), highestPageOf4.load()};
}

void DvrSlot::StoreControlWords(const PktHdr& pkt) {
    for (std::size_t i = 0; i < m_controlWords.size(); ++i) {
        // The four words are the u32s at 16, 20, 24 and 28.
        m_controlWords[i].store(GetU32(pkt, 16 + 4 * i));
    }
}

std::array<std::uint32_t, 4> DvrSlot::ControlWords() const {
    std::array<std::uint32_t, 4> words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = m_controlWords[i].load();
    return words;
}

void ApplyChannelProfile(std::uint32_t channelCount, DvrSlot& slot) {
    slot.SetLimits(ChannelLimitsFor(channelCount));
}

}  // namespace quenmar
