// Seeds of the settings blocks target: the simulator's factory blocks of every kind and its
// hostile ones, each behind the kind byte the target reads first (with the PAL bit on some).

#include "seeds.h"
#include "setup_answers.h"
#include "setup_blocks.h"

namespace quenmar::fuzz {

std::vector<Seed> SetupBlockSeeds() {
    std::vector<Seed> seeds;
    const dvrsim::SetupBlocks plain = dvrsim::DefaultSetupBlocks(16);
    const dvrsim::SetupBlocks hostile = dvrsim::HostileSetupBlocks(plain);
    for (const auto& [name, blocks] :
         {std::pair{"plain", &plain}, std::pair{"hostile", &hostile}}) {
        for (dvrsim::SetupBlockKind kind : dvrsim::kAllSetupBlockKinds) {
            std::vector<std::uint8_t> bytes = blocks->Bytes(kind);
            if (kind == dvrsim::SetupBlockKind::kCamera)
                bytes.resize(22);  // the first channel's record
            const int k = static_cast<int>(kind);
            const char pal = kind == dvrsim::SetupBlockKind::kRecord ? '\x80' : '\0';
            seeds.push_back({std::string(name) + "_" + std::string(dvrsim::SetupKindName(kind)),
                             std::string(1, static_cast<char>(k | pal)) +
                                 std::string(bytes.begin(), bytes.end())});
        }
    }
    return seeds;
}

}  // namespace quenmar::fuzz
