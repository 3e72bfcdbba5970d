/*
 * EsStream::Add keeps one channel's frames and appends each accepted frame to an in-memory buffer.
 * A key frame that lacks a header gets a generated one in front. Write hands the whole buffer to
 * an atomic file write.
 */
#include "es_stream.h"

#include <optional>
#include <string_view>

#include "base/ini_file.h"
#include "base/log.h"
#include "media/decode_input.h"
#include "media/mpeg4_header.h"

namespace dvrctl {

EsStream::EsStream(int channel, std::size_t maxBytes) : m_channel(channel), m_maxBytes(maxBytes) {}

void EsStream::Add(const quenmar::VideoHeader& header, std::span<const std::uint8_t> frame) {
    // Once the stream is cut, every later frame is dropped too, so it ends at a frame boundary
    // instead of gaining a gap.
    if (header.nChannel != static_cast<std::uint32_t>(m_channel) || m_cut) return;
    if (header.szData > frame.size()) return;  // the queue hands out whole frames only
    frame = frame.first(header.szData);
    const bool key = header.nFrameType == 0;
    const bool ownHeader = quenmar::StartsWithVideoObject(frame.data(), frame.size());
    if (key) {
        // Each key frame decides afresh whether its group is kept. Until the first usable key
        // frame, m_inGroup stays false and every other frame is dropped.
        m_inGroup = ownHeader || quenmar::IsAcceptedPictureSize(header.nWidth, header.nHeight);
        if (!m_inGroup) {
            ++m_keyFramesSkipped;
            quenmar::WriteLog("ES CH%02d key frame %ux%u skipped", m_channel + 1,
                              static_cast<unsigned>(header.nWidth),
                              static_cast<unsigned>(header.nHeight));
        }
    }
    if (!m_inGroup) return;
    const bool addHeader = key && !ownHeader;
    const std::size_t size = frame.size() + (addHeader ? quenmar::kMpeg4HeaderSize : 0);
    // The size is compared with the room left rather than added to the kept size, so the check
    // cannot wrap. With a limit of 100 and 90 kept, a 20-byte frame cuts the stream.
    if (size > m_maxBytes - m_bytes.size()) {
        m_cut = true;
        return;
    }
    if (addHeader) {
        const quenmar::Mpeg4Header vol =
            quenmar::FillMpeg4Header(header.nWidth, header.nHeight, header.bInterlace != 0);
        m_bytes.insert(m_bytes.end(), vol.begin(), vol.end());
        ++m_headersAdded;
    }
    m_bytes.insert(m_bytes.end(), frame.begin(), frame.end());
    ++m_frames;
}

bool EsStream::Write(const std::string& path) const {
    return quenmar::WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()),
        std::nullopt);
}

}  // namespace dvrctl
