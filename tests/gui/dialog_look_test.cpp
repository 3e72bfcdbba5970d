// Renders every dialog with sample content. The pictures are kept for a person to look at
// when QUENMAR_GUI_GRAB_DIR names a directory.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <string>

#include "base/data_root.h"
#include "base/log.h"
#include "qt_app.h"
#include "support/temp_dir.h"
#include "ui/connecting_window.h"
#include "ui/dvr_setup_dialog.h"
#include "ui/group_setup_dialog.h"
#include "ui/logon_dialog.h"
#include "ui/message_box_widget.h"
#include "ui/notice_window.h"
#include "ui/user_list_dialog.h"

namespace quenmar {
namespace {

// Shows the widget and runs pending events so that layout and painting are done before the grab.
// Checks that the picture is not empty and is wider than 100 pixels. The picture is saved under
// name only when QUENMAR_GUI_GRAB_DIR is set, and that directory must already exist.
void Grab(QWidget& w, const char* name) {
    w.show();
    QCoreApplication::processEvents();
    const QPixmap picture = w.grab();
    EXPECT_FALSE(picture.isNull()) << name;
    EXPECT_GT(picture.width(), 100) << name;
    const QByteArray dir = qgetenv("QUENMAR_GUI_GRAB_DIR");
    if (!dir.isEmpty()) {
        // The variable's bytes are decoded with the local 8-bit encoding.
        const QString file = QDir(QString::fromLocal8Bit(dir)).filePath(QLatin1String(name));
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
    }
}

TEST(DialogLookTest, EveryDialogRenders) {
    test::EnsureQtApp();
    test::TempDir dir;
    // Points the data root into the temporary directory, which is also where the group file below
    // is written.
    SetDataRoot((dir / "data").string());
    ProfileStore store((dir / "profile.ini").string());
    store.ReadStartup();
    // Three DVR entries give the setup, logon and group dialogs entries to show. Each entry has
    // two of its plov slots set to 1.
    for (int i = 0; i < 3; ++i) {
        DvrEntry e;
        e.alias = "DVR-" + std::to_string(i + 1);
        e.ip = "127.0.1." + std::to_string(201 + i);
        e.id = "admin";
        e.passwd = "1234";
        e.plov[2] = e.plov[9] = 1;
        store.Save(e);
    }
    const std::string groupFile = (dir / "data" / "Group_Dvr.ini").string();
    // Group 1 gets three channels: two from DVR-1 and one from DVR-2.
    SaveGroupChannel(groupFile, 1, 1, "DVR-1", 1);
    SaveGroupChannel(groupFile, 1, 2, "DVR-1", 2);
    SaveGroupChannel(groupFile, 1, 3, "DVR-2", 1);

    {
        // Each dialog lives in its own block, so it is destroyed before the next one is built.
        DvrSetupDialog d(store, 0, groupFile);
        Grab(d, "quenmar_dvr_setup.png");
    }
    {
        LogonDialog d(store);
        Grab(d, "quenmar_logon.png");
    }
    {
        GroupSetupDialog d(store, groupFile);
        Grab(d, "quenmar_group_setup.png");
    }
    {
        NoticeWindow w;
        w.AddNoticeLine("Administrator Login!");
        w.AddNoticeLine("Remote Control");
        Grab(w, "quenmar_notice.png");
    }
    {
        UserListDialog d;
        d.AddLine("[1/ 2] admin ");
        d.AddLine("[2/ 2] user1 ");
        Grab(d, "quenmar_user_list.png");
    }
    {
        ConnectingWindow w;
        Grab(w, "quenmar_connecting.png");
    }
}

// The real box (no hook): shown modally, grabbed, and answered with its Escape button.
TEST(DialogLookTest, MessageBoxRendersAndAnswers) {
    test::EnsureQtApp();
    // ShowMessage runs the box modally, so the checks are queued on a zero-delay timer that fires
    // inside the box's own event loop. Clicking the Escape button ends that loop, and for a Yes/No
    // question the test expects this to answer No.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle().toStdString(), kDefaultMessageCaption);
        Grab(*box, "quenmar_message_box.png");
        box->escapeButton()->click();
    });
    EXPECT_EQ(ShowMessage(nullptr, QStringLiteral("Are you sure to delete ?"), {},
                          MessageIcon::kQuestion, MessageButtons::kYesNo),
              MessageAnswer::kNo);
}

}  // namespace
}  // namespace quenmar
