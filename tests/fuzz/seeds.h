#pragma once

// The seed inputs of the fuzz targets, built from the program's own packet, record and file
// writers (and the simulator's encoder for real MPEG-4 frames), so that every seed is a valid
// input the fuzzer starts its mutations from. corpus_gen writes them to tests/fuzz/corpus.

#include <string>
#include <vector>

namespace quenmar::fuzz {

struct Seed {
    std::string name;  // file name within the target's corpus directory
    std::string bytes;
};

// Byte streams of a DVR's command connection.
std::vector<Seed> CommandAnswerSeeds();
// Byte streams of a DVR's media connection.
std::vector<Seed> MediaPacketSeeds();
// Frame records (66-byte header + frame) as the decode target reads them.
std::vector<Seed> DecodeInputSeeds();
// INI, group and profile file texts. The file-writing ones use `scratchDir` for their files.
std::vector<Seed> IniReaderSeeds();
std::vector<Seed> GroupFileSeeds(const std::string& scratchDir);
std::vector<Seed> ProfileStoreSeeds(const std::string& scratchDir);
// Temporary AVI files as a recorder leaves them when it is killed, and a finished one.
std::vector<Seed> AviRecoverySeeds(const std::string& scratchDir);
// WAV files as the writer makes them, and as other programs lay them out.
std::vector<Seed> WavReaderSeeds(const std::string& scratchDir);
// Bitmaps as the writer makes them, and in the other layouts other programs write.
std::vector<Seed> BmpReaderSeeds();
// A DVR's settings blocks: a kind byte, then the block.
std::vector<Seed> SetupBlockSeeds();

// Small real MPEG-4 frames of the simulator's scene: `count` pictures of width x height with a
// key frame every `gop`; key frames start with the 30-byte stream header when `ownHeader`.
struct SeedFrame {
    std::string bytes;
    bool key = false;
};
std::vector<SeedFrame> EncodeSeedFrames(int width, int height, int count, int gop, bool interlaced,
                                        bool ownHeader);

}  // namespace quenmar::fuzz
