#pragma once

// dvrctl setup: a DVR's settings from the command line, through the viewer's own setup core.
//
// `setup get KIND` reads the block as the page does and prints it (setup_output.h); -o keeps
// the answer's bytes as received (a camera of every channel: the records in channel order).
// `setup set KIND FIELD=VALUE...` reads the block first, edits its form, runs the page's
// "Set Config" checks (a refusal prints the page's message; a Yes/No question needs --yes),
// sends the write and prints "sent 0xCODE 76+4500 bytes", then reads the block again and
// prints "verified" or one "not applied: KEY wanted=X dvr=Y" line per field that did not
// take. Network writes and video format changes reboot the DVR and are not read again.
//
// As behind the "RemoteControl" button: an account without the remote-control right is
// refused before anything is sent, the DVR is told "Remote Control", and the slot's alive
// check is suspended while dvrctl works on its settings.
//
// Exit status: 0 done; 1 the read or write could not be sent, the read timed out, or a file
// could not be written; 2 a field or value the form does not take, or a channel the DVR does
// not have; 3 connection lost; 4 refused before the write (the page's message, the limited
// account, an unanswered question); 5 the DVR did not take every field written.
//
// Threads: dvrctl's main thread.

#include "run_context.h"

namespace dvrctl {

int RunSetup(Run& r);

}  // namespace dvrctl
