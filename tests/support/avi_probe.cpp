/*
 * Runs ffprobe and ffmpeg through the shell on an AVI file to gather stream facts and learn
 * whether it decodes without error, and separately parses the file's own bytes to check a fixed
 * header layout, the movi list of 00dc chunks and the idx1 index against one another. Run feeds
 * both probes, reading standard output through a pipe and standard error through a temporary file.
 * ProbeAvi fails the calling test through ADD_FAILURE when either program is missing and then
 * returns with ran still false. ReadAviStructure stops at the first inconsistency it finds,
 * setting ok to false and putting the reason in error.
 */
#include "support/avi_probe.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace quenmar::test {
namespace {

// Wraps the text in single quotes for the shell and turns each quote inside it into '\'', so it's
// becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// command -v exits with status 0 only when it finds the program, and its output is thrown away.
bool ProgramFound(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a shell command; its error output goes to a file beside nothing the caller owns.
RunResult Run(const std::string& command) {
    // status stays -1 when the temporary file cannot be made, when popen fails, or when the
    // command does not exit normally.
    RunResult result;
    // mkstemp replaces the XXXXXX and creates the file. It is closed at once so that only its name
    // is used, as the target of the shell's redirect.
    char errName[] = "/tmp/quenmar-probe-err-XXXXXX";
    const int errFd = mkstemp(errName);
    if (errFd < 0) return result;
    close(errFd);
    FILE* pipe = popen((command + " 2>" + Quoted(errName)).c_str(), "r");
    if (pipe != nullptr) {
        char buffer[4096];
        std::size_t n = 0;
        // Reads standard output to the end before pclose, which waits for the command to finish.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.out.append(buffer, n);
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream errFile(errName);
    result.err.assign(std::istreambuf_iterator<char>(errFile), std::istreambuf_iterator<char>());
    std::remove(errName);
    return result;
}

// Reads four bytes as a little-endian unsigned value: for example, 10 27 00 00 gives 0x2710, which
// is 10000. There is no bounds check, so the caller must make sure offset + 4 is within the bytes.
std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

AviProbe ProbeAvi(const std::filesystem::path& file) {
    AviProbe probe;
    for (const char* program : {"ffprobe", "ffmpeg"}) {
        if (!ProgramFound(program)) {
            ADD_FAILURE() << program
                          << " is not installed, so the AVI files cannot be checked as players "
                             "read them: run scripts/install-deps (apt-get install ffmpeg)";
            return probe;
        }
    }
    const std::string name = Quoted(file.string());
    const RunResult info =
        Run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=codec_name,codec_tag_string,nb_read_frames,width,height "
            "-show_entries format=format_name -of default=nw=1 " +
            name);
    // With -xerror, ffmpeg stops at the first decoding error; -f null decodes every frame and
    // writes nothing out.
    const RunResult decode = Run("ffmpeg -nostdin -v error -xerror -i " + name + " -f null -");
    probe.ran = true;

    // Takes key=value lines, and a later line with the same key overwrites an earlier one. An
    // nb_read_frames of N/A, or an empty one, leaves framesRead as it was.
    std::istringstream lines(info.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "format_name") probe.formatName = value;
        if (key == "codec_name") probe.codecName = value;
        if (key == "codec_tag_string") probe.codecTag = value;
        if (key == "width") probe.width = std::atoi(value.c_str());
        if (key == "height") probe.height = std::atoi(value.c_str());
        if (key == "nb_read_frames" && !value.empty() && value != "N/A") {
            probe.framesRead = std::atol(value.c_str());
        }
    }
    // The file counts as decoded clean only if ffmpeg exits with 0 and wrote nothing to its error
    // output.
    probe.decodedClean = decode.status == 0 && decode.err.empty();
    probe.errorText = info.err + decode.err;
    if (info.status != 0) probe.errorText += "ffprobe exit status " + std::to_string(info.status);
    if (decode.status != 0) {
        probe.errorText += " ffmpeg exit status " + std::to_string(decode.status);
    }
    return probe;
}

AviStructure ReadAviStructure(const std::filesystem::path& file) {
    AviStructure s;
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto fail = [&s](const std::string& why) {
        s.ok = false;
        s.error = why;
        return s;
    };
    // The chunks start at byte 6156: the movi list's size is at 6148 and its tag at 6152. The 8
    // extra bytes are room for the idx1 tag and its size.
    constexpr std::size_t kHeaders = 6156;
    if (bytes.size() < kHeaders + 8) return fail("shorter than headers and idx1");
    if (bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(6152, 4, "movi") != 0) {
        return fail("no RIFF or movi tag");
    }
    s.riffSize = U32At(bytes, 4);
    s.microSecPerFrame = U32At(bytes, 32);
    s.totalFrames = U32At(bytes, 48);
    s.width = U32At(bytes, 64);
    s.height = U32At(bytes, 68);
    s.scale = U32At(bytes, 128);
    s.rate = U32At(bytes, 132);
    s.streamLength = U32At(bytes, 140);
    s.dmlhFrames = U32At(bytes, 4360);
    s.moviListSize = U32At(bytes, 6148);
    // The RIFF size must count every byte after the 8-byte RIFF tag and size.
    if (s.riffSize != bytes.size() - 8) {
        return fail("RIFF size " + std::to_string(s.riffSize) + " for a file of " +
                    std::to_string(bytes.size()) + " bytes");
    }
    if (s.moviListSize < 4) return fail("movi list too short");
    // The list size counts from the movi tag onward, so the list ends at 6152 plus that size.
    const std::uint64_t moviEnd = 6152ull + s.moviListSize;
    if (moviEnd + 8 > bytes.size()) return fail("movi list past the end of the file");

    std::uint64_t at = kHeaders;
    while (at < moviEnd) {
        if (at + 8 > moviEnd || bytes.compare(at, 4, "00dc") != 0) {
            return fail("no 00dc chunk at " + std::to_string(at));
        }
        const std::uint32_t length = U32At(bytes, at + 4);
        // A chunk's data is padded to an even length: a length of 5 ends the chunk at at + 8 + 5 +
        // 1.
        const std::uint64_t end = at + 8 + length + (length & 1);
        if (end > moviEnd) return fail("chunk at " + std::to_string(at) + " past the movi list");
        AviChunkRecord chunk;
        chunk.fileOffset = at;
        chunk.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        s.chunks.push_back(std::move(chunk));
        at = end;
    }

    if (bytes.compare(moviEnd, 4, "idx1") != 0) return fail("no idx1 behind the movi list");
    const std::uint32_t indexSize = U32At(bytes, moviEnd + 4);
    if (moviEnd + 8 + indexSize != bytes.size()) return fail("idx1 does not end the file");
    if (indexSize % 16 != 0) return fail("idx1 size not a multiple of 16");
    // Each idx1 entry is 16 bytes: a tag, then flags, offset and length as 32-bit values.
    for (std::uint64_t e = moviEnd + 8; e < bytes.size(); e += 16) {
        AviIndexRecord record;
        record.tag = bytes.substr(e, 4);
        record.flags = U32At(bytes, e + 4);
        record.offset = U32At(bytes, e + 8);
        record.length = U32At(bytes, e + 12);
        s.index.push_back(record);
    }
    if (s.index.size() != s.chunks.size()) {
        return fail(std::to_string(s.index.size()) + " index entries for " +
                    std::to_string(s.chunks.size()) + " chunks");
    }
    for (std::size_t i = 0; i < s.index.size(); ++i) {
        const AviIndexRecord& entry = s.index[i];
        const AviChunkRecord& chunk = s.chunks[i];
        const std::string where = "index entry " + std::to_string(i) + ": ";
        if (entry.tag != "00dc") return fail(where + "tag " + entry.tag);
        // Index offsets are counted from the movi tag, which is at byte 6152.
        if (entry.offset + 6152ull != chunk.fileOffset) return fail(where + "offset");
        const std::size_t size = chunk.payload.size();
        // An entry may leave out up to 3 bytes at the end of its chunk, and those bytes must all
        // be zero. If fewer than 3 are left out, the last byte kept must not be zero. For a
        // 10-byte payload ending 0 0, length 8 passes if byte 7 is not zero, while length 9 fails
        // because byte 8 is zero.
        if (entry.length > size || entry.length + 3 < size) return fail(where + "length");
        for (std::size_t b = entry.length; b < size; ++b) {
            if (chunk.payload[b] != 0) return fail(where + "trims a byte that is not zero");
        }
        if (size - entry.length < 3 && entry.length > 0 && chunk.payload[entry.length - 1] == 0) {
            return fail(where + "keeps a trailing zero byte it could trim");
        }
        if (entry.flags != 0 && entry.flags != 0x10) return fail(where + "flags");
    }
    if (!s.index.empty() && s.index[0].flags != 0x10) return fail("first frame not a key frame");
    s.ok = true;
    return s;
}

}  // namespace quenmar::test
