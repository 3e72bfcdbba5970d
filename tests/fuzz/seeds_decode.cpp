// Seeds of the decode target: frame records as a decode thread takes them from its queue
// (the 66-byte header, then the frame), with real MPEG-4 frames of small pictures.

#include <cstdint>
#include <string>
#include <vector>

#include "media/video_header.h"
#include "seeds.h"

namespace quenmar::fuzz {
namespace {

VideoHeader RecordHeader(const std::string& frame, bool key, int width, int height, int keyIndex) {
    VideoHeader h;
    h.szData = static_cast<std::uint32_t>(frame.size());
    h.nKeyIndex = static_cast<std::uint32_t>(keyIndex);
    h.nFrameType = key ? 0 : 1;
    h.nWidth = static_cast<std::uint32_t>(width);
    h.nHeight = static_cast<std::uint32_t>(height);
    h.nRateDivisor = 1;
    return h;
}

std::string Record(const VideoHeader& h, const std::string& frame) {
    const auto bytes = h.Bytes();
    return std::string(bytes.begin(), bytes.end()) + frame;
}

// The frames of a stream as records of the given picture size.
std::string Records(const std::vector<SeedFrame>& frames, int width, int height,
                    std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < frames.size() && i < count; ++i) {
        out +=
            Record(RecordHeader(frames[i].bytes, frames[i].key, width, height, static_cast<int>(i)),
                   frames[i].bytes);
    }
    return out;
}

}  // namespace

std::vector<Seed> DecodeInputSeeds() {
    const std::vector<SeedFrame> bare = EncodeSeedFrames(176, 144, 3, 3, false, false);
    const std::vector<SeedFrame> own = EncodeSeedFrames(176, 144, 2, 2, false, true);
    const std::vector<SeedFrame> small = EncodeSeedFrames(64, 48, 3, 3, false, false);
    const std::vector<SeedFrame> ownSmall = EncodeSeedFrames(64, 48, 1, 1, false, true);
    const std::vector<SeedFrame> interlaced = EncodeSeedFrames(176, 144, 2, 2, true, false);

    std::vector<Seed> seeds;
    seeds.push_back({"bare_176x144", Records(bare, 176, 144, 3)});
    seeds.push_back({"own_header_176x144", Records(own, 176, 144, 2)});
    seeds.push_back({"bare_64x48", Records(small, 64, 48, 3)});
    seeds.push_back({"interlaced_176x144", Records(interlaced, 176, 144, 2)});
    // Size changes within one input: the header goes in front again.
    seeds.push_back({"size_change", Records(small, 64, 48, 1) + Records(bare, 176, 144, 2)});
    // After a frame of its size, a frame whose own stream header says another size than its
    // record (the first frame of a size gets the record's header instead of its own).
    seeds.push_back(
        {"stream_size_mismatch", Records(bare, 176, 144, 1) + Records(ownSmall, 176, 144, 1)});
    seeds.push_back({"predicted_first", Records({bare[1], bare[2]}, 176, 144, 2)});
    {
        VideoHeader h = RecordHeader(bare[0].bytes, true, 176, 144, 0);
        h.bMP4P = 1;
        std::string bad = Record(h, bare[0].bytes);
        h = RecordHeader(bare[0].bytes, true, 176, 144, 0);
        h.nChannel = 17;
        bad += Record(h, bare[0].bytes);
        h = RecordHeader(bare[0].bytes, true, 175, 144, 0);
        bad += Record(h, bare[0].bytes);
        seeds.push_back({"rejected_fields", bad});
    }
    seeds.push_back({"frame_cut", Records(bare, 176, 144, 1).substr(0, 66 + 200)});
    seeds.push_back({"not_mpeg4", Record(RecordHeader(std::string(64, '\x5a'), true, 64, 48, 0),
                                         std::string(64, '\x5a'))});
    return seeds;
}

}  // namespace quenmar::fuzz
