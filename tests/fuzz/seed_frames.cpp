/*
 * Encodes the simulator's scene into a short MPEG-4 loop for the seed builders, copying each
 * encoded frame's bytes and key flag into a SeedFrame.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scene_encoder.h"
#include "seeds.h"

namespace quenmar::fuzz {

std::vector<SeedFrame> EncodeSeedFrames(int width, int height, int count, int gop, bool interlaced,
                                        bool ownHeader) {
    dvrsim::EncodeParams params;
    params.width = width;
    params.height = height;
    params.fps = 30;
    params.gop = gop;
    params.loopFrames = count;
    params.interlaced = interlaced;
    // The stream header goes into the frames only when ownHeader is set.
    params.vol = ownHeader ? dvrsim::VolMode::kInFrame : dvrsim::VolMode::kNone;
    std::string error;
    const std::vector<dvrsim::EncodedFrame> loop = dvrsim::EncodeChannelLoop(1, params, &error);
    // An empty loop means the encoding failed; corpus generation exits rather than write seeds
    // without frames.
    if (loop.empty()) {
        std::fprintf(stderr, "corpus_gen: encoding failed: %s\n", error.c_str());
        std::exit(1);
    }
    std::vector<SeedFrame> frames;
    for (const dvrsim::EncodedFrame& f : loop) {
        frames.push_back({std::string(f.data.begin(), f.data.end()), f.key});
    }
    return frames;
}

}  // namespace quenmar::fuzz
