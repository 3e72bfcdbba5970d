/*
 * Checks how the data root and the profile path are picked from a command-line value, an
 * environment value and a home directory, and how names below the root are built or mapped.
 * SetDataRoot sets a shared root, so each test that builds paths sets it first.
 */
#include "base/data_root.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

TEST(DataRootTest, CommandLineBeatsEnvironmentBeatsHome) {
    EXPECT_EQ(ResolveDataRoot(std::string("/srv/dvr/"), "/env/dir", "/home/op"), "/srv/dvr");
    EXPECT_EQ(ResolveDataRoot(std::nullopt, "/env/dir", "/home/op"), "/env/dir");
    // An empty environment value counts as absent, and so does an empty command-line value below.
    // Both fall back to DVR_FILE under home, and the trailing slash of "/srv/dvr/" is dropped.
    EXPECT_EQ(ResolveDataRoot(std::nullopt, "", "/home/op"), "/home/op/DVR_FILE");
    EXPECT_EQ(ResolveDataRoot(std::string(""), nullptr, "/home/op"), "/home/op/DVR_FILE");
}

TEST(DataRootTest, ProfileLivesUnderTheConfigDirectory) {
    EXPECT_EQ(ResolveProfilePath(std::nullopt, "/xdg", "/home/op"), "/xdg/Quenmar/Quenmar.ini");
    EXPECT_EQ(ResolveProfilePath(std::nullopt, nullptr, "/home/op"),
              "/home/op/.config/Quenmar/Quenmar.ini");
    EXPECT_EQ(ResolveProfilePath(std::string("/tmp/p.ini"), "/xdg", "/home/op"), "/tmp/p.ini");
}

TEST(DataRootTest, SubPathsKeepTheirNamesBelowTheRoot) {
    SetDataRoot("/data/root/");
    EXPECT_EQ(DataPath(data_file::kLog), "/data/root/MPEG4/LOG/DRAVO_M4_LOG.txt");
    EXPECT_EQ(DataPath(data_file::kAviDir), "/data/root/Trevun_AVI/");
    EXPECT_EQ(DataPath(data_file::kGroupFile), "/data/root/Group_Dvr.ini");
}

TEST(DataRootTest, WindowsDataPathsMapToTheRoot) {
    SetDataRoot("/data/root");
    EXPECT_EQ(LocalizeDataPath("C:\\DVR_FILE\\Trevun_AVI\\"), "/data/root/Trevun_AVI/");
    EXPECT_EQ(LocalizeDataPath("c:\\dvr_file\\EMAP\\a.bmp"), "/data/root/EMAP/a.bmp");
    EXPECT_EQ(LocalizeDataPath("/home/op/avi/"), "/home/op/avi/");
    // Only paths under C:\DVR_FILE, in any letter case, are mapped; other Windows paths are
    // returned unchanged.
    EXPECT_EQ(LocalizeDataPath("D:\\AVI\\"), "D:\\AVI\\");
}

}  // namespace
}  // namespace quenmar
