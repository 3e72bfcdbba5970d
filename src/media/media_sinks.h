#pragma once

// Where the stream receive threads hand what they take off the media connections, besides the
// frame queues: the AVI recorder, local recording, the backup writer, the audio player, and the
// window's share (statistics line, group captions, error display).
//
// Threads: every method is called on a stream receive thread; up to five of them (one per DVR
// slot) may call the same sink at once, so implementations guard their own state. The data
// spans are valid only during the call. The defaults do nothing, so a sink that is not built
// yet can be left out (a null pointer in MediaSinks means the same).

#include <cstdint>
#include <span>
#include <string>

#include "media/video_header.h"

namespace quenmar {

// The AVI recorder. It sees every video frame of every slot and keeps its own state per
// (slot, channel); the receive thread only hands frames over.
class AviSink {
  public:
    virtual ~AviSink() = default;
    // A video frame of `slot` with a valid channel, as received, with that channel's longest
    // run of P frames so far (its gopMax).
    virtual void OnVideoFrame(int /*slot*/, int /*channel*/, const VideoHeader& /*header*/,
                              std::span<const std::uint8_t> /*payload*/, int /*gopMax*/) {}
    // The slot's live stream has stopped: it went offline or was logged out, it plays a local
    // file, or its thread ends.
    virtual void OnSlotStreamStopped(int /*slot*/) {}
};

// Local (raw) recording: every frame of every receiving slot while recording is on, with its
// header as received (motion flag untouched).
class LocalRecordSink {
  public:
    virtual ~LocalRecordSink() = default;
    virtual void Append(int /*slot*/, const VideoHeader& /*header*/,
                        std::span<const std::uint8_t> /*payload*/) {}
};

// The backup download's writer, told about every backup chunk any slot receives (the writer
// decides whether the slot is the one downloading). A chunk longer than the receive buffer is
// handed over in pieces, each with the chunk's own fields.
class BackupSink {
  public:
    virtual ~BackupSink() = default;
    // Video bytes of the file; `fileSize` is the size of the whole file as the DVR announces it
    // with every chunk.
    virtual void AppendVideo(int /*slot*/, std::uint32_t /*fileSize*/,
                             std::span<const std::uint8_t> /*chunk*/) {}
    // Audio bytes; `position` is the value the DVR sends with the chunk.
    virtual void AppendAudio(int /*slot*/, std::uint32_t /*position*/,
                             std::span<const std::uint8_t> /*chunk*/) {}
    // A chunk's bytes could not be read (the connection failed); none of them were handed over.
    virtual void ChunkLost(int /*slot*/) {}
    // The DVR's end of the file.
    virtual void End(int /*slot*/) {}
};

// Received audio: the one 48-byte block selected from each audio packet — block `channel`,
// which is 0 for type 700, else the slot's audio channel. A packet too short to hold that block
// gives none. `live` is true while the slot is in live view (the player then keeps its list
// short).
class AudioSink {
  public:
    virtual ~AudioSink() = default;
    virtual void OnAudioBlock(int /*slot*/, int /*channel*/, std::span<const std::uint8_t> /*block*/,
                              std::uint32_t /*frameType*/, bool /*live*/) {}
};

// The window's share.
class StreamObserver {
  public:
    virtual ~StreamObserver() = default;
    // The statistics line of the current DVR, once a second while it is wanted.
    virtual void OnStatsLine(int /*slot*/, const std::string& /*text*/) {}
    // A frame was placed into pane `pane` of the group view: draw that pane's caption.
    virtual void DrawGroupCaption(int /*pane*/, int /*slot*/, int /*channel*/) {}
    // The main window's error display.
    virtual void ShowError(const std::string& /*text*/) {}
};

struct MediaSinks {
    AviSink* avi = nullptr;
    LocalRecordSink* localRecord = nullptr;
    BackupSink* backup = nullptr;
    AudioSink* audio = nullptr;
    StreamObserver* observer = nullptr;
};

}  // namespace quenmar
