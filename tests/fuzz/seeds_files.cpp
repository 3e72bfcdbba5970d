// Seeds of the file targets: INI texts in the shapes Windows programs and editors leave them,
// group and profile files as the program itself writes them, and bitmaps.

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/wav_file.h"
#include "base/byte_order.h"
#include "base/data_root.h"
#include "base/dvr_groups.h"
#include "base/profile_store.h"
#include "media/bmp_writer.h"
#include "seeds.h"

namespace quenmar::fuzz {
namespace {

// Reads the whole file in binary through its stream buffer, so CR, LF, a BOM and zero bytes come
// back as they are on disk. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Deletes any file left at the path, so the writers below start from nothing. Both group seeds use
// the name Group_Dvr.ini, so without this the second seed would also hold the first one's
// sections. A path with no file is not an error for std::filesystem::remove.
std::string Fresh(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    std::filesystem::remove(path);
    return path;
}

// A small bitmap laid out field by field: `headerBytes` of info header (12 for the core
// header, whose palette entries are 3 bytes), `extra` bytes after it (bit-field masks), the
// palette, then the pixel data as it stands in the file.
std::string Bitmap(std::uint32_t headerBytes, std::int32_t width, std::int32_t height,
                   std::uint16_t bits, std::uint32_t compression, const std::string& extra,
                   const std::string& palette, const std::string& pixels) {
    // The pixels start after the 14-byte file header, the info header, the extra bytes and the
    // palette. For palette1.bmp this is 14 + 40 + 0 + 8 = 62.
    const std::size_t pixelsAt = 14 + headerBytes + extra.size() + palette.size();
    // The buffer starts zero-filled, so header fields never written here (reserved words,
    // resolution, important colours) stay zero.
    std::string f(pixelsAt, '\0');
    auto* b = reinterpret_cast<std::uint8_t*>(f.data());
    b[0] = 'B';
    b[1] = 'M';
    // The total file size goes at offset 2 and the pixel data offset at offset 10.
    StoreU32LE(b + 2, static_cast<std::uint32_t>(pixelsAt + pixels.size()));
    StoreU32LE(b + 10, static_cast<std::uint32_t>(pixelsAt));
    StoreU32LE(b + 14, headerBytes);
    // The 12-byte core header holds 16-bit width and height, so the casts keep only the low 16
    // bits.
    if (headerBytes == 12) {
        StoreU16LE(b + 18, static_cast<std::uint16_t>(width));
        StoreU16LE(b + 20, static_cast<std::uint16_t>(height));
        StoreU16LE(b + 22, 1);
        StoreU16LE(b + 24, bits);
    } else {
        // A negative height is stored as its two's complement. For example, -3 becomes 0xFFFFFFFD,
        // which marks a top-down picture.
        StoreU32LE(b + 18, static_cast<std::uint32_t>(width));
        StoreU32LE(b + 22, static_cast<std::uint32_t>(height));
        StoreU16LE(b + 26, 1);
        StoreU16LE(b + 28, bits);
        StoreU32LE(b + 30, compression);
        // The image size field gets the byte count of the pixel data as passed in, compressed or
        // not.
        StoreU32LE(b + 34, static_cast<std::uint32_t>(pixels.size()));
        if (bits <= 8) {
            // The entry count assumes 4-byte entries. The colours-used field is 0 when the palette
            // is full, otherwise the count. palette1 stores 0 (2 == 1 << 1), palette4 stores 6
            // (not 16), and palette8 stores 16 (not 256).
            const std::size_t entries = palette.size() / 4;
            StoreU32LE(b + 46, entries == (1u << bits) ? 0 : static_cast<std::uint32_t>(entries));
        }
    }
    // Writes the masks and palette over their zeroed span without changing the length. For V4/V5
    // headers `extra` is empty, and callers store masks into the header afterwards.
    f.replace(14 + headerBytes, extra.size() + palette.size(), extra + palette);
    return f + pixels;
}

// `count` palette entries of `entryBytes` (B, G, R, and a zero in 4-byte entries).
std::string Palette(std::size_t count, std::size_t entryBytes) {
    std::string p;
    for (std::size_t i = 0; i < count; ++i) {
        p += static_cast<char>(i * 37);
        p += static_cast<char>(255 - i * 11);
        p += static_cast<char>(i * 5 + 64);
        if (entryBytes == 4) p += '\0';
    }
    return p;
}

// Little-endian 32-bit words.
std::string Words(std::initializer_list<std::uint32_t> words) {
    std::string s;
    for (const std::uint32_t w : words) {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>(w >> (8 * i));
    }
    return s;
}

// `rows` rows of `rowBytes` bytes each, counting up.
std::string Rows(std::size_t rows, std::size_t rowBytes) {
    // `rowBytes` is the caller's row stride, already padded to a multiple of 4. A 9-pixel 1-bit
    // row needs 2 bytes and takes 4. A 5-pixel 24-bit row needs 15 and takes 16. The byte values
    // are i·29 + 3 modulo 256: 3, 32, 61, and so on.
    std::string s(rows * rowBytes, '\0');
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>(i * 29 + 3);
    return s;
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

// The first two seeds come from the program's own group writer, so they have its exact layout. The
// rest are hand-written shapes the writer does not produce.
std::vector<Seed> GroupFileSeeds(const std::string& scratchDir) {
    std::vector<Seed> seeds;
    {
        const std::string path = Fresh(scratchDir, "Group_Dvr.ini");
        // Virtual channels 0–7 name Front and the rest Back, each with channel v % 8 + 1. For
        // example, v = 9 gives Back, 2.
        std::array<GroupRow, kVirtualChannels> rows{};
        for (int v = 0; v < kVirtualChannels; ++v)
            rows[v] = {v < 8 ? "Front" : "Back", v % 8 + 1};
        SaveGroupRows(path, 1, rows, nullptr);
        // Only the first three rows are set. The other rows stay value-initialized.
        std::array<GroupRow, kVirtualChannels> second{};
        second[0] = {"Yard", 3};
        second[1] = {"Front", 16};
        second[2] = {"Gate", 1};
        // This writes group 2 to the same path, so the seed holds what both saves leave in the
        // file.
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
    // The channel number is INT32_MAX.
    seeds.push_back(
        {"channel_out_of_range.ini", "[Group 01]\nVirtual06 Host=a\nVirtual06 Rch=2147483647\n"});
    // These rows have a negative channel, a non-numeric channel and an empty host, with CRLF line
    // ends.
    seeds.push_back({"negative_and_text.ini",
                     "[Group 01]\r\nVirtual01 Host=a\r\nVirtual01 Rch=-1\r\nVirtual02 Host=a\r\n"
                     "Virtual02 Rch=x\r\n[Group 02]\r\nVirtual01 Host=\r\nVirtual01 Rch=3\r\n"});
    // Two virtual channels name the same host and channel.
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
        // The same entry object is saved three times with changed fields. Later entries inherit
        // everything not reassigned, such as id, passwd and plov[3].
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
        // The third entry has an empty alias.
        e.alias = "";
        store.Save(e);
        SettingsSection settings;
        settings.serverIp = "127.0.0.1";  // seeds name loopback addresses only
        store.WriteSettings(settings);
        NoiseSettings noise;
        noise.channel[2] = 0;
        store.WriteNoiseSettings(noise);
        // The file is read only after every write, settings and noise included.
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
    // This seed has CRLF lines and a backslash path. It also has a CmdPort above 65535, a negative
    // AVI_fccsel and zero values in AVI_FPS and LIMITE16.
    seeds.push_back(
        {"windows_paths.ini",
         "[Main]\r\nindex=1\r\ncount=2\r\n[INDEX_0]\r\nip=127.0.0.1\r\n"
         "[INDEX_1]\r\nip=127.0.0.2\r\nAlias=Shop\r\nAVI_PATH=C:\\DVR_FILE\\Trevun_AVI\\\r\n"
         "AVI_FPS=0\r\nLIMITE16=0\r\nAVI_fccsel=-3\r\nCmdPort=70000\r\n"});
    // The counts are damaged: a negative index, an INT32_MAX count, and a section named for the
    // negative index whose ip carries spaces.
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
        // A format the writer will not open is skipped, so this may yield fewer than two files.
        if (!writer.Open(path)) continue;
        // There are 256 samples. In the stereo file they make 128 frames.
        std::vector<std::int16_t> samples(256);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>((i * 2654435761u) >> 16);
        writer.Write(samples);
        writer.Close();
        seeds.push_back({names[k], ReadFile(path)});
    }
    // The edited seeds below are built from seeds[0], the first file written, whichever it is.
    if (!seeds.empty()) {
        // A LIST chunk of odd size (with its pad byte) before the data, as editors write.
        std::string withList = seeds[0].bytes;
        // This is inserted at byte 36. The 14 bytes are the LIST chunk's 8-byte header, 5 bytes of
        // body and 1 pad byte.
        withList.insert(36, std::string("LIST\x05\0\0\0INFOx\0", 14));
        seeds.push_back({"odd_list_chunk.wav", withList});
        // Keeps the first 60 bytes of the file.
        seeds.push_back({"cut_short.wav", seeds[0].bytes.substr(0, 60)});
    }
    return seeds;
}

std::vector<Seed> BmpReaderSeeds() {
    std::vector<Seed> seeds;
    // 7 × 5 pixels at 3 bytes each come to 105 bytes.
    std::vector<std::uint8_t> bgr(7 * 5 * 3);
    for (std::size_t i = 0; i < bgr.size(); ++i)
        bgr[i] = static_cast<std::uint8_t>(i * 13);
    // 21 is 7 × 3, the byte length of one row of `bgr`.
    const std::vector<std::uint8_t> written = EncodeBmp24(bgr, 7, 5, 21);
    std::string writer(written.begin(), written.end());
    seeds.push_back({"writer_7x5.bmp", writer});
    std::string topDown = writer;
    // Offset 22 is where a header of 40 bytes or more keeps the height. −5 stored there makes the
    // same pixels read top-down.
    StoreU32LE(reinterpret_cast<std::uint8_t*>(topDown.data()) + 22,
               static_cast<std::uint32_t>(-5));
    seeds.push_back({"top_down_24.bmp", topDown});

    // Palette pictures, 9 pixels wide so that 1- and 4-bit rows span more than one byte.
    seeds.push_back({"palette1.bmp", Bitmap(40, 9, 4, 1, 0, "", Palette(2, 4), Rows(4, 4))});
    // Six palette entries give colours-used 6. A 9-pixel 4-bit row needs 5 bytes, padded to 8.
    seeds.push_back({"palette4.bmp", Bitmap(40, 9, 4, 4, 0, "", Palette(6, 4), Rows(4, 8))});
    seeds.push_back({"palette8.bmp", Bitmap(40, 9, 4, 8, 0, "", Palette(16, 4), Rows(4, 12))});
    // The core header takes 3-byte entries. Its colours-used field is never written because that
    // field only exists past 12 bytes.
    seeds.push_back({"core8.bmp", Bitmap(12, 5, 3, 8, 0, "", Palette(256, 3), Rows(3, 8))});
    seeds.push_back({"core24.bmp", Bitmap(12, 5, 3, 24, 0, "", "", Rows(3, 16))});
    // 16 and 32 bits, default layouts and bit-field masks after a 40-byte header or in a
    // V4 / V5 header.
    seeds.push_back({"rgb555.bmp", Bitmap(40, 5, 3, 16, 0, "", "", Rows(3, 12))});
    // With compression 3, the three masks sit as `extra` right after the 40-byte header.
    seeds.push_back(
        {"rgb565.bmp", Bitmap(40, 5, 3, 16, 3, Words({0xF800, 0x07E0, 0x001F}), "", Rows(3, 12))});
    seeds.push_back({"bgrx32.bmp", Bitmap(40, 5, 3, 32, 0, "", "", Rows(3, 20))});
    // The V4/V5 headers carry their masks inside the header, at bytes 40, 44 and 48 of it, which
    // is 54, 58 and 62 of the file.
    std::string v4 = Bitmap(108, 5, 3, 16, 3, "", "", Rows(3, 12));
    StoreU32LE(reinterpret_cast<std::uint8_t*>(v4.data()) + 54, 0x0F00);
    StoreU32LE(reinterpret_cast<std::uint8_t*>(v4.data()) + 58, 0x00F0);
    StoreU32LE(reinterpret_cast<std::uint8_t*>(v4.data()) + 62, 0x000F);
    seeds.push_back({"v4_rgb444.bmp", v4});
    // A height of −3 makes this a top-down picture, with 10-bit masks in a 32-bit pixel.
    std::string v5 = Bitmap(124, 5, -3, 32, 3, "", "", Rows(3, 20));
    StoreU32LE(reinterpret_cast<std::uint8_t*>(v5.data()) + 54, 0x3FF0'0000);
    StoreU32LE(reinterpret_cast<std::uint8_t*>(v5.data()) + 58, 0x000F'FC00);
    StoreU32LE(reinterpret_cast<std::uint8_t*>(v5.data()) + 62, 0x0000'03FF);
    seeds.push_back({"v5_top_down_rgb10.bmp", v5});
    // Run-length pictures with every code: runs, end of row, literal runs, a move, the end.
    const std::string rle8(
        "\x03\x01\x00\x00\x00\x03\x02\x03\x01\x00\x01\x02\x00\x00"
        "\x00\x02\x02\x00\x02\x03\x00\x01",
        22);
    // Compression 1 on 8 bits, with a 4-entry palette, so colours-used is 4. The image size is the
    // 22 encoded bytes.
    seeds.push_back({"rle8.bmp", Bitmap(40, 4, 3, 8, 1, "", Palette(4, 4), rle8)});
    const std::string rle4(
        "\x05\x12\x00\x00\x00\x03\x30\x20\x00\x02\x01\x00\x02\x33"
        "\x00\x01",
        16);
    // Compression 2 on 4 bits, with 16 encoded bytes.
    seeds.push_back({"rle4.bmp", Bitmap(40, 5, 3, 4, 2, "", Palette(4, 4), rle4)});
    return seeds;
}

}  // namespace quenmar::fuzz
