// The viewer driven from its command line, as an operator's automation runs it: a script that
// shows a site plan, loads its picture, places and chooses a camera against a simulated DVR,
// then the capture saved and printed at --exit-after; message boxes on stderr; failures and
// steps left over in the exit status.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/byte_order.h"
#include "base/ini_file.h"
#include "dvr_profile.h"
#include "dvr_simulator.h"
#include "media/bmp_reader.h"
#include "net/packet.h"
#include "support/bmp_bytes.h"
#include "support/child_process.h"
#include "support/small_sim.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;

// A picture in two halves: red above, blue below.
std::string TwoColourBmp(int width, int height) {
    return test::BmpFileBytes(width, height, [&](int, int y) {
        return y < height / 2 ? std::array<std::uint8_t, 3>{0, 0, 255}
                              : std::array<std::uint8_t, 3>{255, 0, 0};
    });
}

bool HavePdfToText() {
    return std::system("command -v pdftotext >/dev/null 2>&1") == 0;
}

class ViewerCommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(dir_ / "data"); }

    std::vector<std::string> Base() const {
        return {"--data-dir", (dir_ / "data").string(), "--profile",
                (dir_ / "Quenmar.ini").string()};
    }
    int Run(std::vector<std::string> args) {
        std::vector<std::string> all = Base();
        all.insert(all.end(), args.begin(), args.end());
        if (!viewer_.Start(all)) return -2;
        return viewer_.Wait(120000);
    }

    test::TempDir dir_;
    test::ChildProcess viewer_{QUENMAR_VIEWER_PATH, dir_.path()};
};

TEST_F(ViewerCommandLineTest, AScriptPlacesACameraOnAPlanAndTheCaptureIsSavedAndPrinted) {
    dvrsim::DvrSimulator sim(test::SmallSimOptions(16));
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    test::WriteFileBytes(dir_ / "Quenmar.ini", test::DvrProfile({&sim}));
    test::WriteFileBytes(dir_ / "plan.bmp", TwoColourBmp(400, 300));

    const fs::path bmp = dir_ / "capture.bmp";
    const fs::path pdf = dir_ / "capture.pdf";
    const int status =
        Run({"--connect", "dvr0", "--script",
             "1128; load-image " + (dir_ / "plan.bmp").string() + "; 1163; 1134; click 400,300",
             "--capture", bmp.string(), "--print-pdf", pdf.string(), "--exit-after", "20"});
    ASSERT_EQ(status, 0) << viewer_.Err();

    // The plan's picture was copied and its key written; camera 4 (icon 3) moved.
    const IniFile emap((dir_ / "data/EmapMove.ini").string());
    EXPECT_EQ(emap.GetString("EmapButtonMove", "EmapBackImageU_01", ""),
              (dir_ / "data/EMAP/E_MapUse01.bmp").string());
    EXPECT_EQ(emap.GetString("EmapButtonMove", "EmapCam3_X", ""), "390");
    EXPECT_EQ(emap.GetString("EmapButtonMove", "EmapCam3_Y", ""), "290");
    // Choosing the icon asked the DVR for channel 4 alone.
    std::uint32_t lastMask = 0;
    for (const dvrsim::ReceivedPacket& p : sim.Received()) {
        if (p.packet.idxCmd() == CONTROL_CMD) lastMask = LoadU32LE(p.packet.data() + 16);
    }
    EXPECT_EQ(lastMask, 0x0008u);

    // The capture: the video area with the plan at (18, 20) of the window, (5, 7) of the
    // picture, and the moved icon over it.
    const std::string file = test::ReadFileBytes(bmp);
    EXPECT_EQ(file.size(), 1446734u);
    const std::optional<BmpPicture> picture =
        DecodeBmp(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 817);
    ASSERT_EQ(picture->height, 590);
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = picture->bgr.data() + (static_cast<std::size_t>(y) * 817 + x) * 3;
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    EXPECT_EQ(pixel(5, 7), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(5 + 399, 7 + 299), (std::array<int, 3>{0, 0, 255}));
    EXPECT_NE(pixel(390 - 13 + 10, 290 - 13 + 10), (std::array<int, 3>{0, 0, 255}))
        << "the icon stands at its new place";

    ASSERT_TRUE(fs::exists(pdf));
    if (!HavePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
    const std::string textFile = (dir_ / "page.txt").string();
    ASSERT_EQ(std::system(("pdftotext " + pdf.string() + " " + textFile).c_str()), 0);
    const std::string text = test::ReadFileBytes(textFile);
    EXPECT_NE(text.find("Digital Video Record"), std::string::npos) << text;
    EXPECT_NE(text.find("dvr0"), std::string::npos) << text;
}

TEST_F(ViewerCommandLineTest, MessagesGoToStderrAndFailuresAndLeftStepsFailTheRun) {
    test::WriteFileBytes(dir_ / "Quenmar.ini", "[Main]\r\nindex=0\r\ncount=0\r\n");
    // "Currently connected users" without a DVR says so; the later steps cannot all run in
    // the time; the PDF cannot be written.
    const int status =
        Run({"--script", "1118;1050;1050;1050;1050;1050;1050;1050;1050", "--print-pdf",
             (dir_ / "missing" / "page.pdf").string(), "--exit-after", "1.2"});
    EXPECT_EQ(status, 1);
    const std::string err = viewer_.Err();
    EXPECT_NE(err.find("message: Quenmar: Please connect DVR.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("script steps not run"), std::string::npos) << err;
    EXPECT_NE(err.find("can not print"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(ViewerCommandLineTest, AWrongScriptIsAUsageError) {
    test::WriteFileBytes(dir_ / "Quenmar.ini", "");
    EXPECT_EQ(Run({"--script", "1128;press 2"}), 2);
    EXPECT_NE(viewer_.Err().find("press 2"), std::string::npos);
    EXPECT_EQ(Run({"--capture", (dir_ / "c.bmp").string()}), 2);
}

}  // namespace
}  // namespace quenmar
