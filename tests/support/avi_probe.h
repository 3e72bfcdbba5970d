#pragma once

// Checks of AVI files for tests: what ffprobe and ffmpeg make of a file (the players' view),
// and a plain reading of its structure (chunks and index) that does not use the program's
// own layout code.
//
// Threads: plain functions; ProbeAvi runs the two programs one after the other and waits.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quenmar::test {

struct AviProbe {
    bool ran = false;  // both programs were found and run
    std::string formatName;
    std::string codecName;
    std::string codecTag;
    int width = 0;
    int height = 0;
    long framesRead = -1;       // -1 when ffprobe did not say
    bool decodedClean = false;  // ffmpeg -xerror decoded every frame without an error
    std::string errorText;      // what either program printed on its error output
};

// Runs
//   ffprobe -v error -count_frames -select_streams v:0 -show_entries
//     stream=codec_name,codec_tag_string,nb_read_frames,width,height
//     -show_entries format=format_name -of default=nw=1 FILE
//   ffmpeg -v error -xerror -i FILE -f null -
// A missing ffprobe or ffmpeg fails the calling test with a message that says how to get it.
AviProbe ProbeAvi(const std::filesystem::path& file);

struct AviIndexRecord {
    std::string tag;
    std::uint32_t flags = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct AviChunkRecord {
    std::uint64_t fileOffset = 0;  // of its "00dc"
    std::vector<std::uint8_t> payload;
};

// A finished file as read from its bytes: RIFF, the header fields the tests look at, the
// chunks of the movi list and the idx1 entries.
struct AviStructure {
    bool ok = false;
    std::string error;  // the first thing that does not hold when !ok
    std::uint32_t riffSize = 0;
    std::uint32_t moviListSize = 0;
    std::uint32_t microSecPerFrame = 0;
    std::uint32_t totalFrames = 0;   // avih
    std::uint32_t streamLength = 0;  // strh
    std::uint32_t dmlhFrames = 0;
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<AviChunkRecord> chunks;
    std::vector<AviIndexRecord> index;
};

// ok when the RIFF size is the file's size less 8, the movi list holds whole "00dc" chunks
// (pad bytes included) up to its size, "idx1" follows with one 16-byte entry per chunk and
// ends the file, and every entry is "00dc" at its chunk's offset from the "movi" fourcc with
// the chunk's length less at most three trailing zero bytes; the first entry is a key frame.
AviStructure ReadAviStructure(const std::filesystem::path& file);

}  // namespace quenmar::test
