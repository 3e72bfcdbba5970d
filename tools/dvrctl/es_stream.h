#pragma once

// One channel's frames as an MPEG-4 elementary stream, the form other decoders and players
// read: from the channel's first key frame on, each frame's bytes one after the other. A DVR
// that sends bare pictures leaves the stream header out, so a key frame without one gets the
// 30-byte header (its size and interlace taken from the frame's record) in front; a key frame
// whose picture size no decoder here takes cannot be given one and is skipped with its group.
// The stream is kept in memory up to a limit and written through a temporary file.
//
// Threads: one thread (dvrctl's main thread).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/video_header.h"

namespace dvrctl {

inline constexpr std::size_t kMaxEsBytes = 256u * 1024 * 1024;

class EsStream {
  public:
    // `channel` 0..15; `maxBytes` bounds the stream kept.
    explicit EsStream(int channel, std::size_t maxBytes = kMaxEsBytes);

    // A frame of any channel as it left the queue (`frame` holds header.szData bytes).
    void Add(const quenmar::VideoHeader& header, std::span<const std::uint8_t> frame);

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    int frames() const { return m_frames; }
    int headersAdded() const { return m_headersAdded; }
    int keyFramesSkipped() const { return m_keyFramesSkipped; }
    bool cut() const { return m_cut; }  // frames were left out at the limit

    // Writes the stream to `path` (temporary name, then renamed). False when it cannot.
    bool Write(const std::string& path) const;

  private:
    const int m_channel;
    const std::size_t m_maxBytes;
    std::vector<std::uint8_t> m_bytes;
    bool m_inGroup = false;  // a usable key frame began the current group
    int m_frames = 0;
    int m_headersAdded = 0;
    int m_keyFramesSkipped = 0;
    bool m_cut = false;
};

}  // namespace dvrctl
