#pragma once

// dvrctl backup: the DVR's list of recording files (--list), or the download of some of them
// as the viewer's Backup does — the same list wait, writer, run and AVI conversion — with one
// line per file and per AVI.
//
// Threads: the main thread drives the run; the writer is fed by the stream receive thread and
// the conversion runs on its own worker.

#include "dvrctl_app.h"
#include "playback/backup_writer.h"
#include "run_context.h"

namespace dvrctl {

// What must exist before the receive threads start: the writer they hand the chunks to.
struct BackupRig {
    explicit BackupRig(const AppSettings& settings);
    quenmar::BackupWriter writer;
};

int RunBackup(Run& r, BackupRig& rig);

}  // namespace dvrctl
