// Writes the seed corpora of the fuzz targets: corpus_gen <corpus-dir> replaces
// <corpus-dir>/<target>/ with that target's seeds (see seeds.h). The seeds are checked in;
// this program is how they were made and how to make them again after a layout changes.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "seeds.h"
#include "seeds_backup.h"

namespace fs = std::filesystem;
using quenmar::fuzz::Seed;

namespace {

void WriteCorpus(const fs::path& dir, const std::vector<Seed>& seeds) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const Seed& seed : seeds) {
        std::ofstream out(dir / seed.name, std::ios::binary);
        out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "corpus_gen: cannot write %s\n", (dir / seed.name).c_str());
            std::exit(1);
        }
    }
    std::printf("%-16s %zu seeds\n", dir.filename().c_str(), seeds.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    std::string scratch = (fs::temp_directory_path() / "quenmar-corpus-XXXXXX").string();
    if (::mkdtemp(scratch.data()) == nullptr) {
        std::perror("corpus_gen: mkdtemp");
        return 1;
    }
    WriteCorpus(root / "command_answers", quenmar::fuzz::CommandAnswerSeeds());
    WriteCorpus(root / "media_packets", quenmar::fuzz::MediaPacketSeeds());
    WriteCorpus(root / "decode_input", quenmar::fuzz::DecodeInputSeeds());
    WriteCorpus(root / "ini_reader", quenmar::fuzz::IniReaderSeeds());
    WriteCorpus(root / "group_file", quenmar::fuzz::GroupFileSeeds(scratch));
    WriteCorpus(root / "profile_store", quenmar::fuzz::ProfileStoreSeeds(scratch));
    WriteCorpus(root / "avi_recovery", quenmar::fuzz::AviRecoverySeeds(scratch));
    WriteCorpus(root / "wav_reader", quenmar::fuzz::WavReaderSeeds(scratch));
    WriteCorpus(root / "backup_convert", quenmar::fuzz::BackupConvertSeeds());
    // Local playback indexes the same files.
    WriteCorpus(root / "frame_index", quenmar::fuzz::BackupConvertSeeds());
    WriteCorpus(root / "setup_blocks", quenmar::fuzz::SetupBlockSeeds());
    WriteCorpus(root / "bmp_reader", quenmar::fuzz::BmpReaderSeeds());
    fs::remove_all(scratch);
    return 0;
}
