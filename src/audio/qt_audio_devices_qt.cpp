#include "audio/qt_audio_devices_qt.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QBuffer>
#include <QByteArray>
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
constexpr const char* kInputStart = "in Start()";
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

// The callback the audio thread calls, opened and closed by the controlling thread. Every
// call runs under the mutex, so once Close has returned the callback is never called again
// (Close waits for a call in progress).
template <typename Signature>
class CallbackGate;

template <typename Result, typename... Args>
class CallbackGate<Result(Args...)> {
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

using SourceGate = CallbackGate<std::size_t(std::span<std::uint8_t>)>;
using SinkGate = CallbackGate<void(std::span<const std::int16_t>)>;

// A thread running an event loop; posted jobs run on it in order. `atExit` runs on it after
// its loop has ended, to destroy what the jobs created there. The destructor ends the loop
// and joins the thread.
class AudioThread final : public QThread {
  public:
    AudioThread(const char* name, std::function<void()> atExit) : m_atExit(std::move(atExit)) {
        setObjectName(QString::fromLatin1(name));
        m_context.moveToThread(this);
        start();
    }
    ~AudioThread() override {
        quit();
        wait();
    }

    void Post(std::function<void()> job) {
        QMetaObject::invokeMethod(&m_context, std::move(job), Qt::QueuedConnection);
    }
    bool IsCurrent() const { return QThread::currentThread() == this; }

  protected:
    void run() override {
        exec();
        m_atExit();
    }

  private:
    QObject m_context;  // lives on this thread; posted jobs run in its name
    std::function<void()> m_atExit;
};

// Qt (6.4) opens every PulseAudio stream of the process through one server connection,
// made when the first stream is opened and remade, after the server has gone away, by the
// event loop of the thread that made it. Made on an audio thread, it would be stranded when
// that thread ends with its device, and no stream would open again. So the first stream is
// opened here, on the controlling thread, which lives as long as the program; an invalid
// format makes Qt connect without opening a stream. Destroying the probe processes pending
// events once, which is why the constructors do it, before any handler runs.
void ConnectStreamsOnThisThread(const QAudioDevice& device) {
    static std::once_flag once;
    if (device.isNull()) return;  // no server yet: Qt would not reach the connection
    std::call_once(once, [&device] {
        QByteArray nothing;
        QBuffer empty(&nothing);
        empty.open(QIODevice::ReadOnly);
        if (device.mode() == QAudioDevice::Input) {
            QAudioSource probe(device, QAudioFormat());
            probe.start(&empty);
        } else {
            QAudioSink probe(device, QAudioFormat());
            probe.start(&empty);
        }
    });
}

// Runs `open` on the audio thread and waits for its answer; nothing when it has not
// answered within limitMs.
std::optional<QAudio::Error> OpenOnAudioThread(AudioThread& thread,
                                               std::function<QAudio::Error()> open, int limitMs) {
    auto answer = std::make_shared<std::promise<QAudio::Error>>();
    std::future<QAudio::Error> future = answer->get_future();
    thread.Post([answer, open = std::move(open)] { answer->set_value(open()); });
    if (future.wait_for(std::chrono::milliseconds(limitMs)) != std::future_status::ready) {
        return std::nullopt;
    }
    try {
        return future.get();
    } catch (const std::future_error&) {  // the job was dropped with the thread's loop
        return QAudio::FatalError;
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

// The output's audio-thread side: the sink, its reader and the timer that wakes a dry sink.
// Only the audio thread touches it, except `failed`.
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

// The input's audio-thread side: the source and the frame being gathered. Only the audio
// thread touches it, except `failed`.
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

}  // namespace

struct QtAudioOutput::Impl {
    explicit Impl(const QtAudioOptions& opts)
        : worker(gate, opts),
          options(opts),
          thread("quenmar-sound-out", [this] { worker.Close(); }) {}

    SourceGate gate;
    OutputWorker worker;  // the audio thread's
    const QtAudioOptions options;
    bool started = false;  // the controlling thread's
    AudioThread thread;    // declared last: joined before the rest goes
};

QtAudioOutput::QtAudioOutput(QtAudioOptions options) : m_impl(std::make_unique<Impl>(options)) {
    ConnectStreamsOnThisThread(QMediaDevices::defaultAudioOutput());
}

QtAudioOutput::~QtAudioOutput() {
    Stop();
}

bool QtAudioOutput::Start(AudioOutputSource source) {
    Impl& d = *m_impl;
    if (d.thread.IsCurrent()) {
        WriteLog("CSoundOut start() refused on the sound thread");
        return false;
    }
    Stop();
    if (!source) {
        LogOutputError(QAudio::OpenError, "no source to play", kOutputStart);
        return false;
    }
    // Asked here, not on the audio thread: Qt's server connections belong to the thread
    // that first uses them, and must outlive the audio thread.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        LogOutputError(QAudio::OpenError, "no sound output device", kOutputStart);
        return false;
    }
    ConnectStreamsOnThisThread(device);
    d.gate.Open(std::move(source));
    const std::optional<QAudio::Error> opened = OpenOnAudioThread(
        d.thread, [&d, device] { return d.worker.Open(device); }, d.options.openLimitMs);
    if (opened == QAudio::NoError) {
        d.started = true;
        return true;
    }
    d.gate.Close();
    d.thread.Post([&d] { d.worker.Close(); });  // also closes an open that answered too late
    if (opened) {
        LogOutputError(*opened, ErrorText(*opened), kOutputStart);
    } else {
        LogOutputError(QAudio::OpenError, "the sound server did not answer in time", kOutputStart);
    }
    return false;
}

void QtAudioOutput::Stop() {
    Impl& d = *m_impl;
    if (d.thread.IsCurrent()) {
        WriteLog("CSoundOut stop() refused on the sound thread");
        return;
    }
    if (!d.started) return;
    d.started = false;
    d.thread.Post([&d] { d.worker.Close(); });
}

bool QtAudioOutput::Running() const {
    return m_impl->started && !m_impl->worker.failed;
}

struct QtAudioInput::Impl {
    explicit Impl(const QtAudioOptions& opts)
        : worker(gate, opts),
          options(opts),
          thread("quenmar-sound-in", [this] { worker.Close(); }) {}

    SinkGate gate;
    InputWorker worker;  // the audio thread's
    const QtAudioOptions options;
    bool started = false;  // the controlling thread's
    AudioThread thread;    // declared last: joined before the rest goes
};

QtAudioInput::QtAudioInput(QtAudioOptions options) : m_impl(std::make_unique<Impl>(options)) {
    ConnectStreamsOnThisThread(QMediaDevices::defaultAudioInput());
}

QtAudioInput::~QtAudioInput() {
    Stop();
}

bool QtAudioInput::Start(AudioInputSink sink) {
    Impl& d = *m_impl;
    if (d.thread.IsCurrent()) {
        WriteLog("CSoundIn Start() refused on the sound thread");
        return false;
    }
    Stop();
    if (!sink) {
        LogInputError(QAudio::OpenError, "no sink for the captured sound", kInputStart);
        return false;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioInput();  // see QtAudioOutput::Start
    if (device.isNull()) {
        LogInputError(QAudio::OpenError, "no sound input device", kInputStart);
        return false;
    }
    ConnectStreamsOnThisThread(device);
    d.gate.Open(std::move(sink));
    const std::optional<QAudio::Error> opened = OpenOnAudioThread(
        d.thread, [&d, device] { return d.worker.Open(device); }, d.options.openLimitMs);
    if (opened == QAudio::NoError) {
        d.started = true;
        return true;
    }
    d.gate.Close();
    d.thread.Post([&d] { d.worker.Close(); });
    if (opened) {
        LogInputError(*opened, ErrorText(*opened), kInputStart);
    } else {
        LogInputError(QAudio::OpenError, "the sound server did not answer in time", kInputStart);
    }
    return false;
}

void QtAudioInput::Stop() {
    Impl& d = *m_impl;
    if (d.thread.IsCurrent()) {
        WriteLog("CSoundIn Stop() refused on the sound thread");
        return;
    }
    if (!d.started) return;
    d.started = false;
    d.thread.Post([&d] { d.worker.Close(); });
}

bool QtAudioInput::Running() const {
    return m_impl->started && !m_impl->worker.failed;
}

}  // namespace quenmar
