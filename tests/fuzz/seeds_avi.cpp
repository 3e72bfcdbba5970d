// Seeds of the AVI recovery target: what a recorder leaves when it is killed (its temporary
// stream file, whole and cut inside a chunk) and a finished file, written by the program's own
// writer from real frames.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/avi_writer.h"
#include "seeds.h"

namespace quenmar::fuzz {
namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::span<const std::uint8_t> Span(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

std::vector<Seed> AviRecoverySeeds(const std::string& scratchDir) {
    const std::vector<SeedFrame> frames = EncodeSeedFrames(64, 48, 9, 4, false, true);
    const fs::path dir = fs::path(scratchDir) / "avi";
    fs::create_directories(dir);
    std::vector<Seed> seeds;
    std::string temp;
    {
        AviWriter writer;
        if (!writer.Start((dir / "cam.avi").string(), 2, 64, 48, Span(frames[0].bytes)))
            return seeds;
        for (std::size_t i = 1; i < frames.size(); ++i)
            writer.Write(Span(frames[i].bytes));
        writer.SetProvisionalRate(1500);
        temp = writer.StreamTempPath();
    }  // destroyed without End, as a killed recorder leaves its file
    const std::string interrupted = ReadWhole(temp);
    seeds.push_back({"interrupted.zan", interrupted});
    seeds.push_back({"cut_in_a_chunk.zan", interrupted.substr(0, interrupted.size() - 7)});
    {
        AviWriter writer;
        if (writer.Start((dir / "done.avi").string(), 0, 64, 48, Span(frames[0].bytes))) {
            for (std::size_t i = 1; i < 4; ++i)
                writer.Write(Span(frames[i].bytes));
            const std::string path = writer.End(3000);
            if (!path.empty()) seeds.push_back({"finished.avi", ReadWhole(path)});
        }
    }
    fs::remove_all(dir);
    return seeds;
}

}  // namespace quenmar::fuzz
