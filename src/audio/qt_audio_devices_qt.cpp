#include "audio/qt_audio_devices_qt.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <span>

#include "base/log.h"

namespace quenmar {
namespace {

constexpr int kSampleRate = 16000;
constexpr std::size_t kBufferBytes = 256;
constexpr std::size_t kFrameSamples = kBufferBytes / sizeof(std::int16_t);

// Where an error happened, in the log's words.
constexpr const char* kOutputStart = "CSoundOut in start()";
constexpr const char* kOutputPlaying = "CSoundOut in AddOutputBufferToQueue()";
constexpr const char* kOutputStop = "CSoundOut in stop()";
constexpr const char* kInputStart = "in Start()";
constexpr const char* kInputStop = "1. in Stop()";
constexpr const char* kInputCapturing = "in OnWIM_DATA()";

QAudioFormat PcmFormat() {
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

const char* ErrorText(QAudio::Error error) {
    switch (error) {
        case QAudio::NoError:
            return "no error";
        case QAudio::OpenError:
            return "the device could not be opened";
        case QAudio::IOError:
            return "the device failed while transferring sound";
        case QAudio::UnderrunError:
            return "the device ran out of sound";
        case QAudio::FatalError:
            return "the sound server cannot be reached";
    }
    return "unknown error";
}

void LogOutputError(int code, const char* text, const char* where) {
    WriteLog("WAVEOUT:%x:%s %s", static_cast<unsigned>(code), text, where);
}

void LogInputError(int code, const char* text, const char* where) {
    WriteLog("WAVEIN:%x:%s %s", static_cast<unsigned>(code), text, where);
}

// The callback the sound thread calls, opened and closed by the controlling thread. Every
// call runs under the mutex, so once Close has returned the callback is never called again
// (Close waits for a call in progress).
template <typename Function>
class CallbackGate;

template <typename Result, typename... Args>
class CallbackGate<std::function<Result(Args...)>> {
  public:
    void Open(std::function<Result(Args...)> callback) {
        std::lock_guard lock(m_mutex);
        m_callback = std::move(callback);
    }
    void Close() {
        std::function<Result(Args...)> closed;  // destroyed after the lock is released
        std::lock_guard lock(m_mutex);
        closed.swap(m_callback);
    }
    // Result{} when closed.
    Result Call(Args... args) {
        std::lock_guard lock(m_mutex);
        if (!m_callback) return Result();
        return m_callback(args...);
    }

  private:
    std::mutex m_mutex;
    std::function<Result(Args...)> m_callback;
};

using SourceGate = CallbackGate<AudioOutputSource>;
using SinkGate = CallbackGate<AudioInputSink>;

// The one thread on which every Qt sound stream of the program lives. Qt (6.4) runs all
// PulseAudio streams of a process over one server connection, owned by the thread that
// opened the first stream. When the server goes away it tells the streams and frees the
// connection straight after, so a stream living on another thread may still be using it
// and crash. With every stream on the connection's thread, each is told, and closes,
// before the connection goes; and since the thread lasts as long as the application, it
// also reconnects when the server is back. Made on first use; ended and joined when the
// QCoreApplication is destroyed.
class SoundThread final : public QThread {
  public:
    SoundThread() {
        setObjectName(QStringLiteral("quenmar-sound"));
        m_context.moveToThread(this);
        start();
    }

    void Post(std::function<void()> job) {
        QMetaObject::invokeMethod(&m_context, std::move(job), Qt::QueuedConnection);
    }

  private:
    QObject m_context;  // lives on the thread; posted jobs run in its name
};

// How long the end of the application waits for the sound thread.
constexpr int kEndLimitMs = 10000;

std::mutex g_soundThreadMutex;
SoundThread* g_soundThread = nullptr;  // guarded by g_soundThreadMutex

void EndSoundThread() {
    SoundThread* ending = nullptr;
    {
        std::lock_guard lock(g_soundThreadMutex);
        std::swap(ending, g_soundThread);
    }
    if (ending == nullptr) return;
    ending->quit();  // jobs still queued are dropped
    if (!ending->wait(QDeadlineTimer(kEndLimitMs))) {
        // Held inside Qt (see SoundDevice::~SoundDevice): left to the end of the process.
        WriteLog("the sound thread did not end");
        return;
    }
    delete ending;
}

// Queues `job` on the sound thread, making the thread first when `make` is set. False when
// there is no thread to run it (none made yet, or no application to end it with).
bool PostToSoundThread(std::function<void()> job, bool make) {
    std::lock_guard lock(g_soundThreadMutex);
    if (g_soundThread == nullptr) {
        if (!make || QCoreApplication::instance() == nullptr) return false;
        g_soundThread = new SoundThread;
        qAddPostRoutine(EndSoundThread);
    }
    g_soundThread->Post(std::move(job));
    return true;
}

bool OnSoundThread() {
    std::lock_guard lock(g_soundThreadMutex);
    return g_soundThread != nullptr && QThread::currentThread() == g_soundThread;
}

// What opening a device on the sound thread came to.
struct Opened {
    bool answered = false;  // within the limit
    bool deviceFound = false;
    QAudio::Error error = QAudio::NoError;
};

// Runs `open` on the sound thread and waits for its answer, at most limitMs.
Opened OpenOnSoundThread(std::function<Opened()> open, int limitMs) {
    auto answer = std::make_shared<std::promise<Opened>>();
    std::future<Opened> future = answer->get_future();
    if (!PostToSoundThread([answer, open = std::move(open)] { answer->set_value(open()); }, true)) {
        return {};
    }
    if (future.wait_for(std::chrono::milliseconds(limitMs)) != std::future_status::ready) {
        return {};
    }
    try {
        return future.get();
    } catch (const std::future_error&) {  // the job was dropped with the thread
        return {};
    }
}

// What the output's sink reads: each read asks the source for 256 bytes at a time until the
// read is filled or the source has nothing; bytes of a buffer that did not fit come first
// in the next read. A live stream: it never ends.
class SourceReader final : public QIODevice {
  public:
    explicit SourceReader(SourceGate& gate) : m_gate(gate) {}

    bool isSequential() const override { return true; }
    bool atEnd() const override { return false; }
    // Wakes an idle sink so that it reads again.
    void AskAgain() { emit readyRead(); }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (maxSize <= 0) return 0;
        const auto wanted = static_cast<std::size_t>(maxSize);
        std::size_t filled = std::min(wanted, m_leftEnd - m_leftBegin);
        std::memcpy(data, m_left.data() + m_leftBegin, filled);
        m_leftBegin += filled;
        while (filled < wanted) {
            std::array<std::uint8_t, kBufferBytes> buffer{};
            // Never more than the buffer, and whole samples only.
            const std::size_t got = std::min(m_gate.Call(buffer), buffer.size()) & ~std::size_t{1};
            if (got == 0) break;
            const std::size_t taken = std::min(got, wanted - filled);
            std::memcpy(data + filled, buffer.data(), taken);
            filled += taken;
            std::memcpy(m_left.data(), buffer.data() + taken, got - taken);
            m_leftBegin = 0;
            m_leftEnd = got - taken;
        }
        return static_cast<qint64>(filled);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    SourceGate& m_gate;
    std::array<std::uint8_t, kBufferBytes> m_left{};
    std::size_t m_leftBegin = 0;
    std::size_t m_leftEnd = 0;
};

// The output's sound-thread side: the sink, its reader and the timer that wakes a dry sink.
// Only the sound thread touches it, except `failed` (and Close once that thread is gone).
class OutputWorker {
  public:
    OutputWorker(SourceGate& gate, const QtAudioOptions& options)
        : m_gate(gate), m_options(options) {}

    QAudio::Error Open(const QAudioDevice& device) {
        Close();
        failed = false;
        auto reader = std::make_unique<SourceReader>(m_gate);
        reader->open(QIODevice::ReadOnly | QIODevice::Unbuffered);  // no read-ahead
        auto sink = std::make_unique<QAudioSink>(device, PcmFormat());
        sink->setBufferSize(m_options.outputBufferBytes);
        sink->start(reader.get());
        if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
            const QAudio::Error error =
                sink->error() != QAudio::NoError ? sink->error() : QAudio::OpenError;
            sink->stop();
            return error;
        }
        m_reader = std::move(reader);
        m_sink = std::move(sink);
        m_dryTimer = std::make_unique<QTimer>();
        m_dryTimer->setInterval(m_options.dryRetryMs);
        QObject::connect(m_dryTimer.get(), &QTimer::timeout, m_dryTimer.get(),
                         [this] { m_reader->AskAgain(); });
        m_stateConnection =
            QObject::connect(m_sink.get(), &QAudioSink::stateChanged, m_sink.get(),
                             [this](QAudio::State state) { OnStateChanged(state); });
        OnStateChanged(m_sink->state());
        return QAudio::NoError;
    }

    void Close() {
        // Taken out first: destroying a sink may run queued jobs, and a job that opens anew
        // must find the members free.
        auto timer = std::move(m_dryTimer);
        auto sink = std::move(m_sink);
        auto reader = std::move(m_reader);
        timer.reset();
        if (sink) {
            QObject::disconnect(m_stateConnection);
            sink->stop();
            sink.reset();
        }
        if (reader) reader->close();
    }

    std::atomic<bool> failed{false};

  private:
    void OnStateChanged(QAudio::State state) {
        if (!m_sink || !m_dryTimer) return;
        switch (state) {
            case QAudio::IdleState:
                // The source ran dry (or the sink underran): the sink waits for readyRead.
                if (!m_dryTimer->isActive()) m_dryTimer->start();
                break;
            case QAudio::ActiveState:
                m_dryTimer->stop();
                break;
            case QAudio::StoppedState:
                m_dryTimer->stop();
                if (m_sink->error() != QAudio::NoError && !failed.exchange(true)) {
                    LogOutputError(m_sink->error(), ErrorText(m_sink->error()), kOutputPlaying);
                }
                break;
            case QAudio::SuspendedState:
                break;
        }
    }

    SourceGate& m_gate;
    const QtAudioOptions m_options;
    std::unique_ptr<SourceReader> m_reader;
    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<QTimer> m_dryTimer;
    QMetaObject::Connection m_stateConnection;
};

// The input's sound-thread side: the source and the frame being gathered. Only the sound
// thread touches it, except `failed` (and Close once that thread is gone).
class InputWorker {
  public:
    InputWorker(SinkGate& gate, const QtAudioOptions& options) : m_gate(gate), m_options(options) {}

    QAudio::Error Open(const QAudioDevice& device) {
        Close();
        failed = false;
        auto source = std::make_unique<QAudioSource>(device, PcmFormat());
        source->setBufferSize(m_options.inputBufferBytes);
        QIODevice* captured = source->start();
        if (captured == nullptr || source->error() != QAudio::NoError ||
            source->state() == QAudio::StoppedState) {
            const QAudio::Error error =
                source->error() != QAudio::NoError ? source->error() : QAudio::OpenError;
            source->stop();
            return error;
        }
        m_source = std::move(source);
        m_captured = captured;
        m_readyConnection =
            QObject::connect(captured, &QIODevice::readyRead, m_source.get(), [this] { Drain(); });
        m_stateConnection =
            QObject::connect(m_source.get(), &QAudioSource::stateChanged, m_source.get(),
                             [this](QAudio::State state) { OnStateChanged(state); });
        return QAudio::NoError;
    }

    void Close() {
        auto source = std::move(m_source);  // see OutputWorker::Close
        m_captured = nullptr;
        m_frameFill = 0;
        if (source) {
            QObject::disconnect(m_readyConnection);
            QObject::disconnect(m_stateConnection);
            source->stop();
        }
    }

    std::atomic<bool> failed{false};

  private:
    void Drain() {
        std::array<char, 4096> chunk;
        while (m_captured != nullptr) {
            const qint64 got = m_captured->read(chunk.data(), chunk.size());
            if (got <= 0) break;
            Gather(chunk.data(), static_cast<std::size_t>(got));
        }
    }

    // Captured bytes come in pieces of any size; the sink gets whole frames of 128 samples.
    void Gather(const char* bytes, std::size_t count) {
        while (count > 0) {
            const std::size_t taken = std::min(count, kBufferBytes - m_frameFill);
            std::memcpy(m_frameBytes.data() + m_frameFill, bytes, taken);
            m_frameFill += taken;
            bytes += taken;
            count -= taken;
            if (m_frameFill == kBufferBytes) {
                std::array<std::int16_t, kFrameSamples> frame;
                std::memcpy(frame.data(), m_frameBytes.data(), kBufferBytes);
                m_frameFill = 0;
                m_gate.Call(frame);
            }
        }
    }

    void OnStateChanged(QAudio::State state) {
        if (!m_source) return;
        if (state == QAudio::StoppedState && m_source->error() != QAudio::NoError &&
            !failed.exchange(true)) {
            LogInputError(m_source->error(), ErrorText(m_source->error()), kInputCapturing);
        }
    }

    SinkGate& m_gate;
    const QtAudioOptions m_options;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_captured = nullptr;  // owned by m_source
    std::array<std::uint8_t, kBufferBytes> m_frameBytes{};
    std::size_t m_frameFill = 0;
    QMetaObject::Connection m_readyConnection;
    QMetaObject::Connection m_stateConnection;
};

// What the output and the input share: the gate and the worker, kept in a core that the
// sound thread's jobs hold too, and starting, stopping and ending from the controlling
// thread.
struct DeviceWords {
    void (*log)(int code, const char* text, const char* where);
    const char* start;  // where a failed start is logged
    const char* end;    // where a failed close at destruction is logged
    const char* noCallback;
    const char* noDevice;
    const char* refused;  // Start or Stop called on the sound thread
};

template <typename Worker, typename Callback>
class SoundDevice {
  public:
    SoundDevice(const QtAudioOptions& options, DeviceWords words, QAudioDevice (*defaultDevice)())
        : m_core(std::make_shared<Core>(options)),
          m_options(options),
          m_words(words),
          m_defaultDevice(defaultDevice) {}

    // Waits until the sound thread has closed the device, but not for ever: Qt (6.4) waits
    // without end for a stream that fails while it opens (one asked of a device the server
    // no longer has), and would hold the sound thread, and so this, for good. The jobs share
    // the core, so a thread that comes back late still finds it.
    ~SoundDevice() {
        Stop();
        if (OnSoundThread()) {
            m_core->worker.Close();
            return;
        }
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> closed = done->get_future();
        const bool posted = PostToSoundThread(
            [core = m_core, done] {
                core->worker.Close();
                done->set_value();
            },
            false);
        if (!posted) {
            m_core->worker.Close();  // no sound thread runs for it any more
            return;
        }
        // A dropped job breaks its promise, which ends the wait too.
        if (closed.wait_for(std::chrono::milliseconds(m_options.endLimitMs)) !=
            std::future_status::ready) {
            m_words.log(QAudio::FatalError, "the sound thread did not answer in time", m_words.end);
        }
    }

    bool Start(Callback callback) {
        if (OnSoundThread()) {
            WriteLog("%s", m_words.refused);
            return false;
        }
        Stop();
        if (!callback) {
            m_words.log(QAudio::OpenError, m_words.noCallback, m_words.start);
            return false;
        }
        m_core->gate.Open(std::move(callback));
        // The device is looked up on the sound thread too, so that Qt's device list belongs
        // to it as well and is renewed together with the stream connection when the server
        // comes back; a list renewed later (by another thread) could still name a device
        // the new server does not have, and Qt waits for ever for a stream on such a device.
        const Opened opened = OpenOnSoundThread(
            [core = m_core, defaultDevice = m_defaultDevice] {
                const QAudioDevice device = defaultDevice();
                if (device.isNull()) return Opened{true, false, QAudio::OpenError};
                return Opened{true, true, core->worker.Open(device)};
            },
            m_options.openLimitMs);
        if (opened.answered && opened.deviceFound && opened.error == QAudio::NoError) {
            m_started = true;
            return true;
        }
        m_core->gate.Close();
        // Also closes an open that answers after the wait has given up.
        PostToSoundThread([core = m_core] { core->worker.Close(); }, false);
        if (!opened.answered) {
            m_words.log(QAudio::OpenError, "the sound thread did not answer in time",
                        m_words.start);
        } else if (!opened.deviceFound) {
            m_words.log(QAudio::OpenError, m_words.noDevice, m_words.start);
        } else {
            m_words.log(opened.error, ErrorText(opened.error), m_words.start);
        }
        return false;
    }

    void Stop() {
        if (OnSoundThread()) {
            WriteLog("%s", m_words.refused);
            return;
        }
        m_core->gate.Close();
        if (!m_started) return;
        m_started = false;
        PostToSoundThread([core = m_core] { core->worker.Close(); }, false);
    }

    bool Running() const { return m_started && !m_core->worker.failed; }

  private:
    // What the sound thread's jobs use; they hold it too.
    struct Core {
        explicit Core(const QtAudioOptions& options) : worker(gate, options) {}
        CallbackGate<Callback> gate;
        Worker worker;
    };

    const std::shared_ptr<Core> m_core;
    const QtAudioOptions m_options;
    const DeviceWords m_words;
    QAudioDevice (*const m_defaultDevice)();
    bool m_started = false;  // the controlling thread's
};

constexpr DeviceWords kOutputWords = {LogOutputError,
                                      kOutputStart,
                                      kOutputStop,
                                      "no source to play",
                                      "no sound output device",
                                      "CSoundOut start() or stop() refused on the sound thread"};
constexpr DeviceWords kInputWords = {LogInputError,
                                     kInputStart,
                                     kInputStop,
                                     "no sink for the captured sound",
                                     "no sound input device",
                                     "CSoundIn Start() or Stop() refused on the sound thread"};

}  // namespace

struct QtAudioOutput::Impl : SoundDevice<OutputWorker, AudioOutputSource> {
    explicit Impl(const QtAudioOptions& options)
        : SoundDevice(options, kOutputWords, &QMediaDevices::defaultAudioOutput) {}
};

QtAudioOutput::QtAudioOutput(QtAudioOptions options) : m_impl(std::make_unique<Impl>(options)) {}
QtAudioOutput::~QtAudioOutput() = default;
bool QtAudioOutput::Start(AudioOutputSource source) {
    return m_impl->Start(std::move(source));
}
void QtAudioOutput::Stop() {
    m_impl->Stop();
}
bool QtAudioOutput::Running() const {
    return m_impl->Running();
}

struct QtAudioInput::Impl : SoundDevice<InputWorker, AudioInputSink> {
    explicit Impl(const QtAudioOptions& options)
        : SoundDevice(options, kInputWords, &QMediaDevices::defaultAudioInput) {}
};

QtAudioInput::QtAudioInput(QtAudioOptions options) : m_impl(std::make_unique<Impl>(options)) {}
QtAudioInput::~QtAudioInput() = default;
bool QtAudioInput::Start(AudioInputSink sink) {
    return m_impl->Start(std::move(sink));
}
void QtAudioInput::Stop() {
    m_impl->Stop();
}
bool QtAudioInput::Running() const {
    return m_impl->Running();
}

}  // namespace quenmar
