// The folder picker: a chosen folder comes back as its full path, Cancel
// leaves the caller's buffer alone, and the dialog opens at the proposed
// folder when it exists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <functional>

#include "app/AppTestSupport.h"
#include "childdlg/BrowseForFolder.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/QtTranslation.h"
#include "support/qt/GuiTestBase.h"

namespace {

class BrowseForFolderTest : public testsupport::GuiTestBase {
protected:
    // Runs f on the folder dialog once it is open.
    static void OnDialog(std::function<void(QFileDialog*)> f)
    {
        QTimer::singleShot(0, [f] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            f(dlg);
        });
    }
    apptest::ProgramFolder folder;
};

TEST_F(BrowseForFolderTest, ChosenFolderCancelAndTheProposedFolder)
{
    const QString backup = QString::fromStdString(folder.dir.path()) + QStringLiteral(u"/バックアップ先");
    ASSERT_TRUE(QDir().mkpath(backup + QStringLiteral(u"/古い")));
    char out[260];

    // Opens at the proposed folder; choosing it gives its full path.
    QString opened, title;
    OnDialog([&](QFileDialog* dlg) {
        opened = dlg->directory().absolutePath();
        title = dlg->windowTitle();
        EXPECT_TRUE(dlg->testOption(QFileDialog::ShowDirsOnly));
        QMetaObject::invokeMethod(dlg, "accept");
    });
    const std::string initial = qToCp932(backup);
    ASSERT_EQ(BrowseForFolder(nullptr, "バックアップ先の選択", initial.c_str(), out), 1);
    EXPECT_EQ(opened, backup);
    EXPECT_EQ(title, qFromCp932("バックアップ先の選択"));
    EXPECT_EQ(qFromCp932(out), backup);

    // Cancel: the buffer is untouched.
    std::strcpy(out, "untouched");
    OnDialog([](QFileDialog* dlg) { dlg->reject(); });
    EXPECT_EQ(BrowseForFolder(nullptr, "選択", initial.c_str(), out), 0);
    EXPECT_STREQ(out, "untouched");

    // A proposed folder that is gone leaves the dialog at its default.
    OnDialog([&](QFileDialog* dlg) {
        opened = dlg->directory().absolutePath();
        dlg->reject();
    });
    const QString gone = QString::fromStdString(folder.dir.path()) + QStringLiteral(u"/ない");
    EXPECT_EQ(BrowseForFolder(nullptr, "選択", qToCp932(gone).c_str(), out), 0);
    EXPECT_NE(opened, gone);
    EXPECT_FALSE(opened.isEmpty());
}

// The programs' Qt texts are Japanese, and the caller's title stands on a
// row of its own above the folder tree, beside a side pane wide enough for
// its entries.
TEST_F(BrowseForFolderTest, TitleAboveTheTreeAndQtTextsInJapanese)
{
    ASSERT_TRUE(ui::InstallQtTranslation());
    char out[260];
    QString titleText;
    int titleBottom = -1, treeTop = -1;
    testsupport::FileDialogLook look;
    OnDialog([&](QFileDialog* dlg) {
        dlg->resize(640, 440);
        testsupport::processEvents();
        if (auto* title = dlg->findChild<QLabel*>(QStringLiteral("BrowseForFolderTitle"))) {
            titleText = title->text();
            titleBottom = title->isVisible() ? title->mapTo(dlg, QPoint(0, title->height())).y() : -1;
        }
        if (auto* tree = dlg->findChild<QWidget*>(QStringLiteral("sidebar"))) treeTop = tree->mapTo(dlg, QPoint()).y();
        look = testsupport::fileDialogLook(dlg);
        testsupport::saveGrab(dlg, "browse_for_folder");
        dlg->reject();
    });
    EXPECT_EQ(BrowseForFolder(nullptr, "バックアップ先のフォルダを選択して下さい。", folder.dir.path().c_str(), out), 0);
    EXPECT_EQ(titleText, qFromCp932("バックアップ先のフォルダを選択して下さい。"));
    EXPECT_GE(treeTop, titleBottom);
    EXPECT_GT(titleBottom, 0);
    // The side pane's first entry, the computer, is not cut.
    EXPECT_GT(look.firstEntryWidth, 0);
    EXPECT_LE(look.firstEntryWidth, look.paneWidth);
    EXPECT_EQ(look.lookIn, QStringLiteral(u"アドレス:"));
    EXPECT_EQ(look.accept, QStringLiteral(u"選択(&C)"));
    EXPECT_EQ(look.reject, QStringLiteral(u"キャンセル"));
}

}  // namespace
