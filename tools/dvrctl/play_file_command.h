#pragma once

// dvrctl play-file FILE: plays a downloaded recording file the way the viewer's file play
// does, offline: the frame index, the file-stream thread with its pacing, the frame queues,
// and (with --snapshot-channel) the decoding of one channel; the recording's audio file, when
// it exists beside it (../audio/STEM.g723), plays through the audio-file thread into a sound
// output without hardware that takes 256 bytes every 8 ms, and the picture's pace follows it
// as it would the speaker.
//
// Output: "index frames=N channels=K keyframes=M"; every second "--- T s --- delivered=D";
// with an audio file "audio frames=A played=P max_drift_ms=M" (the largest distance between
// the sound played and the sound that belongs to the picture delivered, in ms, over the run,
// leaving out a moment after each restart at the end of the file); at the end "delivered=D
// skipped=X loops=L elapsed_ms=T". --timeline writes "ms,index,channel,key,bytes" per frame
// delivered (ms since the start, the record's index in the file, its channel 1..16, 1 for a
// key frame, the bytes handed on including a stream header). A file that cannot be indexed
// gives "Fail FileIndexMaketVeltro" and the reason on stderr.
//
// Threads: RunPlayFile runs on dvrctl's main thread, which plays the decode threads' part
// (empties the queues, decodes the snapshot channel) and prints; the file stream, audio-file
// and sound output threads are started and joined inside it.

#include <ostream>

#include "dvrctl_app.h"
#include "dvrctl_options.h"

namespace dvrctl {

// Exit status: 0 when the file played for --seconds (or until stopped) and every file asked
// for was written; 1 otherwise.
int RunPlayFile(const Options& o, std::ostream& out, std::ostream& err,
                const AppSettings& settings);

}  // namespace dvrctl
