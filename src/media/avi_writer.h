#pragma once

// Writes one AVI file from MPEG-4 frames as they come: the frames go to a temporary stream
// file and their index entries to a temporary index file, both created beside the destination;
// End writes the headers, appends the index and gives the file its name.
//
// No recording is left unreadable:
// - the stream file starts with real headers (counts 0, the destination kept in the first
//   JUNK chunk) and is flushed at least once a second (flushIntervalMs), each flush writing
//   the headers again with the frames the file holds, so an interrupted file is already an
//   AVI that players open, and RecoverAviTemp can finish it. These headers leave the RIFF
//   and movi sizes 0 ("to the end of the file", AviSizeFields::kOpenEnded): players read
//   whatever whole chunks the file has, however far it grew after the last flush;
// - the stream file is held under an exclusive advisory lock (flock) from Start until End has
//   moved it or the writer goes, so recovery never takes a file that a recorder still writes
//   or is finishing;
// - a write that fails cuts the file back to its last whole chunk; the file can then still be
//   finished with End;
// - the finished file never replaces an existing one: NAME.avi, else NAME_1.avi, NAME_2.avi ..
// - End writes the finished headers only once the index is complete and synced, so a file
//   cut short while it is being finished still carries its destination note.
//
// Log lines: "StartConvert -> AVI Make TEMP File ::  %s %s", "AVI Cannot Creat AVI TEMP File! ",
// "AVI CALL EndConvertMSPF ! ", "AVI Step 1 ! ", "AVI Step 2 ! ",
// "AVI EndConvertMSPF SUCCESS!  %s", "ERROR AVI EndConvertMSPF MoveFile DesFile = %s ";
// and "AVI Start refused: ...", "AVI write failed (%s), %s kept %u frames",
// "AVI cannot cut back %s", "AVI abandoned %s".
//
// Threads: an AviWriter is used by one thread at a time; the owner serialises.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "media/avi_layout.h"

namespace quenmar {

struct AviWriterOptions {
    // The file is never let grow past this (Write answers kFull instead); at most
    // kAviMaxFileBytes, which a larger value means.
    std::uint64_t maxFileBytes = kAviMaxFileBytes;
    // The stream file is flushed to the system when this much time has passed since the last
    // flush (checked at each write, so frames stay in memory while no further frame comes).
    int flushIntervalMs = 1000;
    // Milliseconds of a monotonic clock; empty: the steady clock.
    std::function<std::int64_t()> clockMs;
};

enum class AviWriteResult {
    kWritten,
    kFull,    // nothing written: the frame would take the file past maxFileBytes
    kFailed,  // the write failed; the file was cut back to its last whole chunk
    kNotOpen,
};

class AviWriter {
  public:
    explicit AviWriter(AviWriterOptions options = {});
    ~AviWriter();  // an open file is closed as it is (still a readable temporary file)
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Creates "AVI_TMP_STREAM_FILE_%03d_%03d.zan" and "AVI_TMP_IDX_FILE_%03d_%03d.zan"
    // (channel + 1, a random number) exclusively in the destination's folder, locks the stream
    // file, writes the headers and the first frame. False (and nothing left behind) when
    // either cannot be created or written, when the writer is already open, or when the
    // input is out of range: channel 0..998, width and height 1..8191, a destination with a
    // file name, at most kAviNoteMax bytes and no control characters, a first frame that
    // fits maxFileBytes.
    bool Start(const std::string& destination, int channel, std::uint32_t width,
               std::uint32_t height, std::span<const std::uint8_t> firstFrame);
    // Frames are gathered in memory and handed to the system when 256 KiB have gathered or
    // flushIntervalMs has passed since the last flush; kFailed also for a failure while
    // writing earlier frames (the counts then drop to what the file kept). The writer stays
    // usable: End finishes what was kept.
    AviWriteResult Write(std::span<const std::uint8_t> frame);
    // Finishes the file at 10^8 / rate microseconds per frame (rate clamped to 1..60 fps) and
    // moves it to the destination (or the first free NAME_n.avi). Returns the final path, or
    // an empty text when the file could not be finished (the temporary stream file then stays
    // and can be recovered).
    std::string End(int framesPerSecondX100);
    // Gives the file up: deletes both temporary files (while still holding the lock, so a
    // recovery never finishes what is being thrown away) and closes them. For work that is
    // stopped before it is done, such as a conversion cut short at exit. Nothing happens when
    // the writer is not open; the writer can be started again afterwards.
    void Abandon();
    // The frame rate the headers of the unfinished file carry from the next flush on (what
    // a recovery of the file will use). Default 30 frames per second.
    void SetProvisionalRate(int framesPerSecondX100);

    bool IsOpen() const;
    std::uint32_t FrameCount() const;
    // The size the file has now (headers and chunks, without the index still to come) and
    // the size it would have when finished.
    std::uint64_t BytesWritten() const;
    std::uint64_t FinishedSize() const;
    const std::string& Destination() const;
    const std::string& StreamTempPath() const;
    const std::string& IndexTempPath() const;

  private:
    struct Impl;
    Impl* m_impl;
};

// The first free name for `destination`: itself, else NAME_1.ext, NAME_2.ext, ... (the suffix
// goes before the extension).
std::string FirstFreeName(const std::string& destination);
// `destination` with "_n" before its extension (at the end when it has none). FirstFreeName
// gives up after NAME_9999 and answers an empty text.
std::string NumberedName(const std::string& destination, int n);

// Moves the file `from` to the first free name of `destination` without ever replacing a
// file, even one that appears meanwhile: rename with RENAME_NOREPLACE, else link and
// unlink, else (another file system) a copy into a file created exclusively. Returns the
// name it got, or an empty text (`from` is then where it was).
std::string MoveToFreeName(const std::string& from, const std::string& destination);

}  // namespace quenmar
