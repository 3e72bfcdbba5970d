// Seeds of the file targets: INI texts in the shapes Windows programs and editors leave them,
// and group and profile files as the program itself writes them.

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/wav_file.h"
#include "base/data_root.h"
#include "base/dvr_groups.h"
#include "base/profile_store.h"
#include "seeds.h"

namespace quenmar::fuzz {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Fresh(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    std::filesystem::remove(path);
    return path;
}

}  // namespace

std::vector<Seed> IniReaderSeeds() {
    return {
        {"plain.ini", "[Main]\nindex=0\ncount=2\n\n[INDEX_0]\nip=127.0.0.1\nAlias=Front door\n"},
        {"crlf.ini", "[Main]\r\nindex=1\r\n[INDEX_1]\r\nCmdPort=9201\r\nPASSWD=1234\r\n"},
        {"bom_comments.ini",
         "\xEF\xBB\xBF; written on Windows\r\n[Settings]\r\n  key one  =  spaced value  \r\n"
         ";key=commented\r\nnumber=-42abc\r\n"},
        {"quotes.ini", "[q]\na=\"quoted\"\nb='single'\nc=\"unbalanced'\nd=\"\"\ne=\" kept \"\n"},
        {"no_final_newline.ini", "[last]\nk=v"},
        {"duplicates.ini", "[Dup]\nk=1\nK=2\n[dup]\nk=3\n[Other]\nk=4\n"},
        {"odd_lines.ini",
         "key before any section=1\n[unclosed\n[a]b]\n]\n=no name\n[ spaced ]\nx = y = z\n"},
        {"long_value.ini", "[L]\nv=" + std::string(300, 'x') + "\nn=4294967297\n"},
        {"lone_cr_at_end.ini", "\n:[\n[\r"},  // once read otherwise after a write
    };
}

std::vector<Seed> GroupFileSeeds(const std::string& scratchDir) {
    std::vector<Seed> seeds;
    {
        const std::string path = Fresh(scratchDir, "Group_Dvr.ini");
        std::array<GroupRow, kVirtualChannels> rows{};
        for (int v = 0; v < kVirtualChannels; ++v)
            rows[v] = {v < 8 ? "Front" : "Back", v % 8 + 1};
        SaveGroupRows(path, 1, rows, nullptr);
        std::array<GroupRow, kVirtualChannels> second{};
        second[0] = {"Yard", 3};
        second[1] = {"Front", 16};
        second[2] = {"Gate", 1};
        SaveGroupRows(path, 2, second, nullptr);
        seeds.push_back({"two_groups.ini", ReadFile(path)});
    }
    {
        const std::string path = Fresh(scratchDir, "Group_Dvr.ini");
        std::array<GroupRow, kVirtualChannels> rows{};
        for (int v = 0; v < kVirtualChannels; ++v)
            rows[v] = {"DVR" + std::to_string(v % 5), v + 1};
        SaveGroupRows(path, 3, rows, nullptr);
        SaveGroupChannel(path, 4, 16, "Spare", 16);
        seeds.push_back({"five_dvrs.ini", ReadFile(path)});
    }
    seeds.push_back(
        {"channel_out_of_range.ini", "[Group 01]\nVirtual06 Host=a\nVirtual06 Rch=2147483647\n"});
    seeds.push_back({"negative_and_text.ini",
                     "[Group 01]\r\nVirtual01 Host=a\r\nVirtual01 Rch=-1\r\nVirtual02 Host=a\r\n"
                     "Virtual02 Rch=x\r\n[Group 02]\r\nVirtual01 Host=\r\nVirtual01 Rch=3\r\n"});
    seeds.push_back({"duplicate_claims.ini",
                     "[Group 01]\nVirtual01 Host=A\nVirtual01 Rch=1\nVirtual02 Host=A\n"
                     "Virtual02 Rch=1\n"});
    return seeds;
}

std::vector<Seed> ProfileStoreSeeds(const std::string& scratchDir) {
    // Entries keep the data root in their AVI path; a fixed one keeps the seeds the same from
    // run to run (nothing is written below it).
    SetDataRoot("/home/dvr/DVR_FILE");
    std::vector<Seed> seeds;
    {
        const std::string path = Fresh(scratchDir, "Quenmar.ini");
        ProfileStore store(path);
        DvrEntry e;
        e.ip = "127.0.0.1";
        e.alias = "Front";
        e.id = "admin";
        e.passwd = "1234";
        e.plov[3] = 1;
        store.Save(e);
        e.ip = "127.0.0.2";
        e.alias = "Back";
        e.cmdPort = 9301;
        e.videoPort = 9302;
        store.Save(e);
        e.ip = "127.0.0.3";
        e.alias = "";
        store.Save(e);
        SettingsSection settings;
        settings.serverIp = "127.0.0.1";  // seeds name loopback addresses only
        store.WriteSettings(settings);
        NoiseSettings noise;
        noise.channel[2] = 0;
        store.WriteNoiseSettings(noise);
        seeds.push_back({"three_entries.ini", ReadFile(path)});
    }
    {
        // A full list with only the keys that tell entries apart, so it stays short.
        std::string full = "[Main]\nindex=34\ncount=35\n";
        for (int n = 0; n < kMaxDvrEntries; ++n) {
            full += "[" + DvrSectionName(n) + "]\nip=127.0.0." + std::to_string(n + 1) +
                    "\nAlias=D" + std::to_string(n) + "\n";
        }
        seeds.push_back({"full_list.ini", full});
    }
    seeds.push_back(
        {"windows_paths.ini",
         "[Main]\r\nindex=1\r\ncount=2\r\n[INDEX_0]\r\nip=127.0.0.1\r\n"
         "[INDEX_1]\r\nip=127.0.0.2\r\nAlias=Shop\r\nAVI_PATH=C:\\DVR_FILE\\Trevun_AVI\\\r\n"
         "AVI_FPS=0\r\nLIMITE16=0\r\nAVI_fccsel=-3\r\nCmdPort=70000\r\n"});
    seeds.push_back(
        {"damaged_counts.ini", "[Main]\nindex=-7\ncount=2147483647\n[INDEX_-7]\nip= 127.0.0.9 \n"});
    seeds.push_back({"empty.ini", ""});
    return seeds;
}

std::vector<Seed> WavReaderSeeds(const std::string& scratchDir) {
    std::vector<Seed> seeds;
    const WavFormat formats[] = {{16000, 1, 16}, {8000, 2, 16}};
    const char* names[] = {"mono16k.wav", "stereo8k.wav"};
    for (int k = 0; k < 2; ++k) {
        const std::string path = Fresh(scratchDir, names[k]);
        WavWriter writer(WavWriterOptions{.format = formats[k]});
        if (!writer.Open(path)) continue;
        std::vector<std::int16_t> samples(256);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>((i * 2654435761u) >> 16);
        writer.Write(samples);
        writer.Close();
        seeds.push_back({names[k], ReadFile(path)});
    }
    if (!seeds.empty()) {
        // A LIST chunk of odd size (with its pad byte) before the data, as editors write.
        std::string withList = seeds[0].bytes;
        withList.insert(36, std::string("LIST\x05\0\0\0INFOx\0", 14));
        seeds.push_back({"odd_list_chunk.wav", withList});
        seeds.push_back({"cut_short.wav", seeds[0].bytes.substr(0, 60)});
    }
    return seeds;
}

}  // namespace quenmar::fuzz
