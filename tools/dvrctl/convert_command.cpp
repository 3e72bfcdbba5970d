/*
 * Runs the offline convert command: it derives one AVI path per channel from the input name, makes
 * the output folder, and hands a single job to an AviConvertThread it waits on. It then prints one
 * line per finished AVI and writes the open error, unfinished channels, channel errors and any bad
 * record to err.
 */
#include "convert_command.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "dvrctl_app.h"

namespace dvrctl {
namespace {

namespace fs = std::filesystem;

// How often the wait for the conversion wakes up; it waits for as long as the file takes.
constexpr int kWaitSliceMs = 1000;

}  // namespace

// Keeps only the file name, dropping the folder. The ".mpg" match is case-sensitive, so "x.mpg"
// gives "x" while "cam.MPG" stays whole.
std::string ConvertBaseName(const std::string& videoFile) {
    std::string name = fs::path(videoFile).filename().string();
    constexpr std::string_view kSuffix = ".mpg";
    if (name.size() >= kSuffix.size() && name.ends_with(kSuffix))
        name.resize(name.size() - kSuffix.size());
    return name;
}

std::array<std::string, quenmar::kBackupChannels> ConvertAviPaths(const std::string& videoFile,
                                                                  const std::string& dir) {
    const std::string base = ConvertBaseName(videoFile);
    std::array<std::string, quenmar::kBackupChannels> paths;
    for (int c = 0; c < quenmar::kBackupChannels; ++c) {
        char suffix[16];
        // Channel names count from 1, so index 0 gives "_CH01.avi".
        std::snprintf(suffix, sizeof suffix, "_CH%02d.avi", c + 1);
        paths[static_cast<std::size_t>(c)] = (fs::path(dir) / (base + suffix)).string();
    }
    return paths;
}

int RunConvert(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.inputFile.empty() || o.dir.empty()) {
        err << "convert needs FILE and --dir DIR\n";
        return kExitUsage;
    }
    std::error_code ec;
    // create_directories succeeds quietly when the folder already exists. A plain file at DIR
    // fails one of the two checks and reports ec's message or "not a folder".
    fs::create_directories(o.dir, ec);
    if (ec || !fs::is_directory(o.dir, ec)) {
        err << "cannot create " << o.dir << ": " << (ec ? ec.message() : "not a folder") << "\n";
        return kExitFailed;
    }

    quenmar::AviConvertJob job;
    job.videoPath = o.inputFile;
    job.aviPaths = ConvertAviPaths(o.inputFile, o.dir);
    quenmar::AviConvertResult result;
    {
        // Done runs on the worker; WaitIdle returns after it, so `result` is then ours.
        quenmar::AviConvertThread converter(
            [&result](const quenmar::AviConvertJob&, const quenmar::AviConvertResult& r) {
                result = r;
            });
        converter.Enqueue(job);
        // There is no overall limit: the wait repeats in one-second slices until the worker is
        // idle.
        while (!converter.WaitIdle(kWaitSliceMs)) {
        }
    }

    if (!result.opened) {
        err << "cannot open " << o.inputFile << ": " << result.openError << "\n";
        return kExitFailed;
    }
    bool allFinished = true;
    for (const quenmar::ChannelAvi& avi : result.avis) {
        char head[48];
        // Channel numbers start at 1 and use two digits.
        std::snprintf(head, sizeof head, "CH%02d", avi.channel + 1);
        if (avi.path.empty()) {
            err << "AVI " << head << " could not be finished (frames=" << avi.frames << ")\n";
            allFinished = false;
            continue;
        }
        out << "AVI " << head << " frames=" << avi.frames << " fps=" << avi.fps << " " << avi.path
            << "\n";
    }
    for (const std::string& problem : result.channelErrors)
        err << problem << "\n";
    if (!result.badRecord.empty()) err << result.badRecord << "\n";
    if (result.avis.empty()) err << "No AVI file from " << o.inputFile << "\n";
    // Success needs the whole file read, at least one AVI and no unfinished channel. Channel
    // errors alone do not fail the command.
    return result.ReadToEnd() && !result.avis.empty() && allFinished ? kExitOk : kExitFailed;
}

}  // namespace dvrctl
