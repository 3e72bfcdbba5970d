#pragma once

// dvrctl record: one channel into a named AVI file, or several channels into a folder, as AVI
// files named as "Saving AVI" names them or as raw recordings; and the folder check made
// before connecting.
//
// Threads: dvrctl's main thread; the recorders are fed by the stream receive threads.

#include <ostream>

#include "dvrctl_options.h"
#include "media/media_sinks.h"
#include "media/receiver_status.h"
#include "record/avi_recorder.h"
#include "record/raw_recorder.h"
#include "record_events.h"
#include "run_context.h"

namespace dvrctl {

// The recorders of a record run. Built before the session, since the stream receive threads
// are handed them when they are made, and destroyed after it, when those threads have ended.
struct RecordRig {
    explicit RecordRig(const Options& o);
    quenmar::MediaSinks Sinks(quenmar::StreamObserver* observer);

    RecordEvents events;  // first: the recorders report to it until they are gone
    quenmar::AviRecorder avi;
    quenmar::RawRecorder raw;
};

// Makes sure record's --dir exists; false (message on `err`) when it cannot be made, and
// nothing may be sent.
bool PrepareRecordFolder(const Options& o, std::ostream& err);

// Records until --seconds have passed, every channel has its --frames, a stop is asked for
// or the DVR is lost; then finishes the files and ends the session. Exit status.
int RunRecord(Run& r, RecordRig& rig, const quenmar::ReceiverStatus& status);

}  // namespace dvrctl
