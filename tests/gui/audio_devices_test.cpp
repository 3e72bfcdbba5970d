// The Qt sound devices against a PulseAudio server of the test's own: what the output plays
// reaches the null sink with a bounded queue, the sine source reaches the input in frames
// of 128 samples, Stop is final and the devices start again, and without a sound server, or
// after losing it, the devices fail with a log line and nothing breaks.

#include "audio/qt_audio_devices_qt.h"

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QMediaDevices>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "qt_app.h"
#include "sound_server_fixture.h"
#include "support/private_sound_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quenmar {
namespace {

constexpr int kRate = 16000;
constexpr int kSineHz = 700;
// Limits for a broken build on a loaded machine, never expectations of speed.
constexpr int kWaitLimitMs = 30000;
constexpr double kToleranceHz = 3.0;
// Enough 256-byte buffers for the stream to have settled (a quarter of a second).
constexpr int kSettledBuffers = 32;

// A continuous tone, 256 bytes per call, its phase carried across calls. While `dry` is set
// it gives nothing. Shared with the device's callback, so a callback that came too late
// would still find it alive (and be caught by the call counts).
struct Tone {
    Tone(double hz, double amplitude)
        : step(2.0 * std::numbers::pi * hz / kRate), level(amplitude) {}

    const double step;
    const double level;
    std::atomic<int> calls{0};
    std::atomic<int> dryCalls{0};
    std::atomic<bool> dry{false};
    double phase = 0.0;  // the audio thread's
};

AudioOutputSource PlayTone(std::shared_ptr<Tone> tone) {
    return [tone](std::span<std::uint8_t> buffer) -> std::size_t {
        ++tone->calls;
        if (tone->dry) {
            ++tone->dryCalls;
            return 0;
        }
        for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
            const auto sample =
                static_cast<std::int16_t>(std::lround(tone->level * std::sin(tone->phase)));
            std::memcpy(buffer.data() + i, &sample, sizeof sample);
            tone->phase = std::fmod(tone->phase + tone->step, 2.0 * std::numbers::pi);
        }
        return buffer.size();
    };
}

// What an input delivered.
struct Captured {
    std::mutex mutex;
    std::vector<std::int16_t> samples;
    std::vector<std::size_t> oddFrameSizes;  // sizes of frames that were not 128 samples
    std::atomic<int> frames{0};

    std::vector<std::int16_t> Samples() {
        std::lock_guard lock(mutex);
        return samples;
    }
    std::vector<std::size_t> OddSizes() {
        std::lock_guard lock(mutex);
        return oddFrameSizes;
    }
};

AudioInputSink Collect(std::shared_ptr<Captured> captured) {
    return [captured](std::span<const std::int16_t> frame) {
        {
            std::lock_guard lock(captured->mutex);
            if (frame.size() != 128) captured->oddFrameSizes.push_back(frame.size());
            captured->samples.insert(captured->samples.end(), frame.begin(), frame.end());
        }
        ++captured->frames;
    };
}

// The last `count` samples (all when there are fewer): past the stream's start-up.
std::vector<std::int16_t> Tail(const std::vector<std::int16_t>& samples, std::size_t count) {
    if (samples.size() <= count) return samples;
    return std::vector<std::int16_t>(samples.end() - static_cast<std::ptrdiff_t>(count),
                                     samples.end());
}

class AudioDevicesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        test::EnsureQtApp();
        s_server = new test::PrivateSoundServer({.sineFrequencyHz = kSineHz});
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override {
        test::EnsureQtApp();
        ASSERT_TRUE(s_server->ready()) << s_server->error();
        ASSERT_TRUE(test::QtReachesServer(*s_server, kWaitLimitMs))
            << "Qt never reached " << s_server->address();
        ASSERT_TRUE(test::NoStreamPlays(*s_server, kWaitLimitMs));
    }

    static test::PrivateSoundServer* s_server;
};

test::PrivateSoundServer* AudioDevicesTest::s_server = nullptr;

TEST_F(AudioDevicesTest, OutputPlaysAContinuousToneOnTheSinkWithBoundedLatency) {
    auto tone = std::make_shared<Tone>(1000.0, 8000.0);
    QtAudioOutput output;
    ASSERT_TRUE(output.Start(PlayTone(tone)));
    EXPECT_TRUE(output.Running());
    ASSERT_TRUE(test::WaitFor([&] { return tone->calls >= kSettledBuffers; }, kWaitLimitMs));

    const std::vector<std::int16_t> played = s_server->RecordMonitor(1000);
    // What the server holds of the stream: about the 16 buffers asked for. A slow machine
    // only lowers it.
    const auto queues = s_server->SinkStreamQueuesUs();
    ASSERT_TRUE(queues.has_value());
    ASSERT_EQ(queues->size(), 1u);
    RecordProperty("queued_ms", std::to_string(queues->front() / 1000));
    EXPECT_GE(queues->front(), 0);
    EXPECT_LE(queues->front(), 250'000);

    output.Stop();
    EXPECT_FALSE(output.Running());
    const int callsAtStop = tone->calls;

    ASSERT_GE(played.size(), static_cast<std::size_t>(kRate / 2));
    EXPECT_NEAR(test::DominantFrequencyHz(played), 1000.0, kToleranceHz);
    // The tone's level is 8000 / sqrt(2) = 5657; a gap or two on a loaded machine is allowed.
    EXPECT_GT(test::RmsLevel(played), 3000.0);

    EXPECT_TRUE(test::NoStreamPlays(*s_server, kWaitLimitMs));
    EXPECT_EQ(tone->calls, callsAtStop) << "the source was called after Stop";
}

TEST_F(AudioDevicesTest, InputDeliversTheSineSourceInFramesOf128Samples) {
    auto captured = std::make_shared<Captured>();
    QtAudioInput input;
    ASSERT_TRUE(input.Start(Collect(captured)));
    EXPECT_TRUE(input.Running());
    // A second and a quarter of sound.
    ASSERT_TRUE(test::WaitFor([&] { return captured->frames >= 160; }, kWaitLimitMs));
    input.Stop();
    EXPECT_FALSE(input.Running());
    const int framesAtStop = captured->frames;

    EXPECT_TRUE(captured->OddSizes().empty());
    const std::vector<std::int16_t> samples = captured->Samples();
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(framesAtStop) * 128);
    const std::vector<std::int16_t> second = Tail(samples, kRate);
    EXPECT_NEAR(test::DominantFrequencyHz(second), kSineHz, kToleranceHz);
    // The sine source sends half of full scale: 16384 / sqrt(2) = 11585.
    EXPECT_GT(test::RmsLevel(second), 8000.0);
}

TEST_F(AudioDevicesTest, OutputStopsTwiceHarmlesslyAndStartsAgainWithANewSource) {
    QtAudioOutput output;
    output.Stop();  // before any Start
    auto first = std::make_shared<Tone>(1000.0, 8000.0);
    ASSERT_TRUE(output.Start(PlayTone(first)));
    ASSERT_TRUE(test::WaitFor([&] { return first->calls >= kSettledBuffers; }, kWaitLimitMs));
    output.Stop();
    output.Stop();
    EXPECT_FALSE(output.Running());
    const int firstCalls = first->calls;

    auto second = std::make_shared<Tone>(1500.0, 8000.0);
    ASSERT_TRUE(output.Start(PlayTone(second)));
    EXPECT_TRUE(output.Running());
    ASSERT_TRUE(test::WaitFor([&] { return second->calls >= kSettledBuffers; }, kWaitLimitMs));
    const std::vector<std::int16_t> played = s_server->RecordMonitor(600);
    EXPECT_NEAR(test::DominantFrequencyHz(played), 1500.0, kToleranceHz);

    // Start on a running output restarts it with the new source alone.
    auto third = std::make_shared<Tone>(500.0, 8000.0);
    ASSERT_TRUE(output.Start(PlayTone(third)));
    const int secondCalls = second->calls;
    ASSERT_TRUE(test::WaitFor([&] { return third->calls >= kSettledBuffers; }, kWaitLimitMs));
    output.Stop();

    EXPECT_EQ(first->calls, firstCalls);
    EXPECT_EQ(second->calls, secondCalls);
}

TEST_F(AudioDevicesTest, InputStopsTwiceHarmlesslyAndStartsAgainWithANewSink) {
    QtAudioInput input;
    input.Stop();  // before any Start
    auto first = std::make_shared<Captured>();
    ASSERT_TRUE(input.Start(Collect(first)));
    ASSERT_TRUE(test::WaitFor([&] { return first->frames >= 20; }, kWaitLimitMs));
    input.Stop();
    input.Stop();
    EXPECT_FALSE(input.Running());
    const int firstFrames = first->frames;

    auto second = std::make_shared<Captured>();
    ASSERT_TRUE(input.Start(Collect(second)));
    EXPECT_TRUE(input.Running());
    ASSERT_TRUE(test::WaitFor([&] { return second->frames >= 20; }, kWaitLimitMs));
    input.Stop();

    EXPECT_EQ(first->frames, firstFrames);
    EXPECT_TRUE(second->OddSizes().empty());
    EXPECT_NEAR(test::DominantFrequencyHz(second->Samples()), kSineHz, 3 * kToleranceHz);
}

TEST_F(AudioDevicesTest, DryOutputKeepsAskingAndPlaysWhenTheSourceHasSoundAgain) {
    auto tone = std::make_shared<Tone>(1000.0, 8000.0);
    tone->dry = true;
    QtAudioOutput output;
    ASSERT_TRUE(output.Start(PlayTone(tone)));
    // Asked again and again although it gave nothing each time.
    ASSERT_TRUE(test::WaitFor([&] { return tone->dryCalls >= 10; }, kWaitLimitMs));
    EXPECT_TRUE(output.Running());

    tone->dry = false;
    const int callsWhenBack = tone->calls;
    ASSERT_TRUE(test::WaitFor([&] { return tone->calls >= callsWhenBack + kSettledBuffers; },
                              kWaitLimitMs));
    const std::vector<std::int16_t> played = s_server->RecordMonitor(600);
    output.Stop();
    EXPECT_NEAR(test::DominantFrequencyHz(played), 1000.0, kToleranceHz);
    EXPECT_GT(test::RmsLevel(played), 3000.0);
}

TEST_F(AudioDevicesTest, DestroyingRunningDevicesStopsThem) {
    auto tone = std::make_shared<Tone>(1000.0, 8000.0);
    auto captured = std::make_shared<Captured>();
    {
        QtAudioOutput output;
        QtAudioInput input;
        ASSERT_TRUE(output.Start(PlayTone(tone)));
        ASSERT_TRUE(input.Start(Collect(captured)));
        ASSERT_TRUE(
            test::WaitFor([&] { return tone->calls >= 8 && captured->frames >= 8; }, kWaitLimitMs));
    }  // destroyed while running: stopped, closed and joined
    EXPECT_TRUE(test::NoStreamPlays(*s_server, kWaitLimitMs));
}

// Holds the audio thread inside one call of a source or sink until Stop has returned, or
// for a while; any call that runs on after Stop has returned is counted.
struct HeldCall {
    void Inside() {
        if (stopReturned) {
            ++callsAfterStop;
            return;
        }
        if (!hold.exchange(false)) return;
        held = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!stopReturned && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (stopReturned) ++callsAfterStop;
    }

    std::atomic<bool> hold{false};
    std::atomic<bool> held{false};
    std::atomic<bool> stopReturned{false};
    std::atomic<int> callsAfterStop{0};
};

TEST_F(AudioDevicesTest, StopWaitsForTheCallInProgressAndNoCallFollows) {
    {
        auto witness = std::make_shared<HeldCall>();
        QtAudioOutput output;
        ASSERT_TRUE(output.Start([witness](std::span<std::uint8_t> buffer) -> std::size_t {
            witness->Inside();
            std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
            return buffer.size();
        }));
        witness->hold = true;
        ASSERT_TRUE(test::WaitFor([&] { return witness->held.load(); }, kWaitLimitMs));
        output.Stop();
        witness->stopReturned = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room for a late call
        EXPECT_EQ(witness->callsAfterStop, 0) << "the source was called after Stop";
    }
    {
        auto witness = std::make_shared<HeldCall>();
        QtAudioInput input;
        ASSERT_TRUE(input.Start([witness](std::span<const std::int16_t>) { witness->Inside(); }));
        witness->hold = true;
        ASSERT_TRUE(test::WaitFor([&] { return witness->held.load(); }, kWaitLimitMs));
        input.Stop();
        witness->stopReturned = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(witness->callsAfterStop, 0) << "the sink was called after Stop";
    }
}

// No server is reachable, and none may be started on the side. Runs in a process of its
// own (ExpectPassesInAFreshProcess).
int StartWithoutAnySoundServer(std::string& report) {
    const test::NoSoundServer noServer;
    test::EnsureQtApp();
    const test::TempDir dir;
    SetLogFile((dir / "log.txt").string());
    auto fail = [&report](const char* what) { report += std::string("FAILED: ") + what + "\n"; };

    auto tone = std::make_shared<Tone>(1000.0, 8000.0);
    auto captured = std::make_shared<Captured>();
    {
        QtAudioOutput output;
        QtAudioInput input;
        if (output.Start(PlayTone(tone))) fail("the output started");
        if (output.Running()) fail("the output runs");
        output.Stop();
        output.Stop();
        if (input.Start(Collect(captured))) fail("the input started");
        if (input.Running()) fail("the input runs");
        input.Stop();
        input.Stop();
        // Still usable: another try fails the same way.
        if (output.Start(PlayTone(tone))) fail("the output started the second time");
    }
    if (tone->calls != 0) fail("the source was called");
    if (captured->frames != 0) fail("the sink was called");

    const std::string log = test::ReadFileBytes(dir / "log.txt");
    SetLogFile("");
    if (log.find("WAVEOUT:1:no sound output device CSoundOut in start()\n") == std::string::npos) {
        fail("no output line in the log");
    }
    if (log.find("WAVEIN:1:no sound input device in Start()\n") == std::string::npos) {
        fail("no input line in the log");
    }
    report += "log:\n" + log;
    return report.find("FAILED") == std::string::npos ? 0 : 1;
}

// The server goes away while both devices run: each notices, says so in the log and stops
// running; Stop and destruction still work. Runs in a process of its own.
int LoseTheServerWhileRunning(std::string& report) {
    test::EnsureQtApp();
    const test::TempDir dir;
    SetLogFile((dir / "log.txt").string());
    auto fail = [&report](const std::string& what) { report += "FAILED: " + what + "\n"; };

    auto tone = std::make_shared<Tone>(1000.0, 8000.0);
    auto captured = std::make_shared<Captured>();
    {
        std::optional<test::PrivateSoundServer> server(std::in_place);
        if (!server->ready()) {
            fail("no server: " + server->error());
            return 1;
        }
        QtAudioOutput output;
        QtAudioInput input;
        if (!output.Start(PlayTone(tone)) || !input.Start(Collect(captured))) {
            fail("the devices did not start");
            return 1;
        }
        if (!test::WaitFor([&] { return tone->calls >= 8 && captured->frames >= 8; },
                           kWaitLimitMs)) {
            fail("no sound went through");
        }
        server.reset();
        // Qt hears of the loss on the sound thread; the main thread's loop need not run.
        if (!test::WaitFor([&] { return !output.Running() && !input.Running(); }, kWaitLimitMs)) {
            fail("the devices still run without a server");
        }
        output.Stop();
        output.Stop();
        input.Stop();
    }
    const std::string log = test::ReadFileBytes(dir / "log.txt");
    SetLogFile("");
    if (log.find(":the sound server cannot be reached CSoundOut in AddOutputBufferToQueue()\n") ==
        std::string::npos) {
        fail("no output line in the log");
    }
    if (log.find(":the sound server cannot be reached in OnWIM_DATA()\n") == std::string::npos) {
        fail("no input line in the log");
    }
    report += "log:\n" + log;
    return report.find("FAILED") == std::string::npos ? 0 : 1;
}

// Qt's device list is made first on the main thread, whose event loop does not run here,
// so it is not renewed when the server is replaced and still names the old server's sink,
// while the stream connection (renewed by the sound thread) already reaches the new server:
// Qt then waits for ever inside its open. Start fails after its limit with a log line, and
// destruction returns after its limit. Runs in a process of its own.
int OpenAVanishedDevice(std::string& report) {
    test::EnsureQtApp();
    const test::TempDir dir;
    SetLogFile((dir / "log.txt").string());
    auto fail = [&report](const std::string& what) { report += "FAILED: " + what + "\n"; };
    QtAudioOptions quick;
    quick.openLimitMs = 2000;
    quick.endLimitMs = 2000;

    std::optional<test::PrivateSoundServer> first(std::in_place);
    if (!first->ready()) {
        fail("no first server: " + first->error());
        return 1;
    }
    QMediaDevices::defaultAudioOutput();  // the device list is made here, on the main thread
    {
        QtAudioOutput output(quick);
        if (!output.Start([](std::span<std::uint8_t>) -> std::size_t { return 0; })) {
            fail("the output did not start on the first server");
            return 1;
        }
    }
    first.reset();
    test::PrivateSoundServer second;
    if (!second.ready()) {
        fail("no second server: " + second.error());
        return 1;
    }
    // The sound thread's connection comes back on its own, a few seconds after the loss.
    if (!test::WaitFor(
            [&] {
                const auto clients = second.Pactl({"list", "short", "clients"});
                return clients && clients->find("\tgui_tests\n") != std::string::npos;
            },
            kWaitLimitMs)) {
        fail("Qt never came back to the second server");
    }
    auto tone = std::make_shared<Tone>(1000.0, 8000.0);
    {
        QtAudioOutput output(quick);
        if (output.Start(PlayTone(tone))) fail("the output started on a device that is gone");
        if (output.Running()) fail("the output runs");
        output.Stop();
    }  // returns although the sound thread is still held
    const std::string log = test::ReadFileBytes(dir / "log.txt");
    SetLogFile("");
    for (const char* line :
         {"WAVEOUT:1:the sound thread did not answer in time CSoundOut in start()\n",
          "WAVEOUT:4:the sound thread did not answer in time CSoundOut in stop()\n"}) {
        if (log.find(line) == std::string::npos) fail(std::string("no line ") + line);
    }
    report += "log:\n" + log;
    return report.find("FAILED") == std::string::npos ? 0 : 1;
}

// Qt keeps its server connections for the whole process: a test that needs it to meet no
// server, or to lose one, runs in a fresh process (gtest re-runs the test there up to this
// point and then runs `checks`). The child leaves by _Exit, past the exit-time destructors,
// because its Qt application is never deleted.
void ExpectPassesInAFreshProcess(int (*checks)(std::string&)) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string report;
            const int code = checks(report);
            std::fprintf(stderr, "%s%s\n", report.c_str(),
                         code == 0 ? "all checks passed" : "checks failed");
            std::fflush(stderr);
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "all checks passed");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(AudioDevicesWithoutServerTest, StartFailsWithALogLineAndNothingCrashes) {
    ExpectPassesInAFreshProcess(StartWithoutAnySoundServer);
}

TEST(AudioDevicesWithoutServerTest, LosingTheServerWhileRunningIsLoggedAndStopsTheDevices) {
    ExpectPassesInAFreshProcess(LoseTheServerWhileRunning);
}

TEST(AudioDevicesWithoutServerTest, AnOpenThatQtNeverFinishesFailsAndDoesNotHang) {
    ExpectPassesInAFreshProcess(OpenAVanishedDevice);
}

// The measures the tests above rely on, against tones made here.
TEST(SoundMeasuresTest, FindTheToneAndItsLevel) {
    struct Case {
        double hz;
        double amplitude;
        double silentShare;  // the share of every 100 ms that is a silent gap
        double noise;        // amplitude of white noise added
        double expectedHz;   // 0 for no tone at all
    };
    const Case cases[] = {
        {440.0, 3000.0, 0.0, 0.0, 440.0},    {700.0, 16384.0, 0.0, 0.0, 700.0},
        {1000.0, 8000.0, 0.25, 0.0, 1000.0}, {3150.5, 2000.0, 0.0, 1500.0, 3150.5},
        {0.0, 0.0, 1.0, 0.0, 0.0},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        std::uniform_real_distribution<double> noise(-c.noise, c.noise);
        std::vector<std::int16_t> samples(kRate);
        for (int i = 0; i < kRate; ++i) {
            const bool silent = (i % 1600) < 1600 * c.silentShare;
            const double tone =
                silent ? 0.0 : c.amplitude * std::sin(2.0 * std::numbers::pi * c.hz * i / kRate);
            samples[i] = static_cast<std::int16_t>(std::lround(tone + noise(random)));
        }
        EXPECT_NEAR(test::DominantFrequencyHz(samples), c.expectedHz, 0.5);
        // A sine's level is its amplitude over sqrt(2); uniform noise adds amplitude / sqrt(3).
        const double expectedRms =
            std::sqrt(c.amplitude * c.amplitude / 2 * (1 - c.silentShare) + c.noise * c.noise / 3);
        EXPECT_NEAR(test::RmsLevel(samples), expectedRms, 0.02 * expectedRms + 0.5);
    }
    EXPECT_NEAR(test::RmsLevel(std::vector<std::int16_t>(800, -1200)), 1200.0, 1e-9);
    EXPECT_EQ(test::RmsLevel({}), 0.0);
}

}  // namespace
}  // namespace quenmar
