#pragma once

// The five stream receive threads' bodies, as the session manager runs them: one StreamReceiver
// per DVR slot, the frame queues they fill and the status they leave behind.
//
// Threads: constructed and attached on the thread that builds the session manager; RunSlot(s)
// runs on slot s's stream receive thread (see StreamReceiver); Status may be read from any
// thread (atomics).

#include <array>
#include <memory>

#include "media/frame_queue.h"
#include "media/media_sinks.h"
#include "media/receiver_status.h"
#include "media/stream_receiver.h"
#include "net/slot_media.h"

namespace quenmar {

class StreamReceivers final : public SlotMedia {
  public:
    // The pool and view must outlive this object; null sinks do nothing.
    StreamReceivers(FrameQueuePool& pool, ViewState& view, MediaSinks sinks = {},
                    StreamTimings timings = {});

    ReceiverStatus& Status() { return m_status; }
    const ReceiverStatus& Status() const { return m_status; }
    FrameQueuePool& Pool() { return m_pool; }

    void Attach(const SlotMediaContext& context) override;
    void RunSlot(int slot) override;
    void ResetQueues() override;

  private:
    FrameQueuePool& m_pool;
    ViewState& m_view;
    const MediaSinks m_sinks;
    const StreamTimings m_timings;
    ReceiverStatus m_status;
    std::array<std::unique_ptr<StreamReceiver>, kDvrSlots> m_receivers;
};

}  // namespace quenmar
