#pragma once

// The two requests of the backup download: the list of a DVR's recording files (0x4071) and
// one file (0x4073).
//
// Pure functions; callable from any thread.

#include <string_view>

#include "net/packet.h"

namespace quenmar {

// BACK_REQ_LIST: seven u16 values in network byte order at 12..25 (0, 2007, 3, 1, 2008, 3, 31),
// the months the DVR's recordings were first kept in; the DVR lists every file regardless.
PktHdr MakeBackupListRequest();

// BACK_REQ_DATA: the file's name and its NUL from offset 12 (at most 23 characters are sent).
PktHdr MakeBackupFileRequest(std::string_view fileName);

}  // namespace quenmar
