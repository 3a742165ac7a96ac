// The program update against the loopback update service: the check's
// replies as a table, the request the service gets (versions as numbers,
// the manuals' versions encoded), the questions, a download aborted
// halfway, a package with a good signature started and one with a bad or
// missing signature never started nor left in the download cache, and an
// unwritable program folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>

#include "UpdateTestSupport.h"
#include "childdlg/NotebookDlgTestUtil.h"
#include "childdlg/UpdateProc.h"
#include "data/ManualVersion.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "platform/ui/ProgressDialog.h"
#include "support/qt/GuiTestBase.h"

using apptest::Cp;
using apptest::ProgramFolder;
using apptest::ScriptedSink;
using updatetest::UpdateWorld;

namespace {

const char kInfoFailed[] = "プログラムの更新情報取得に失敗しました";
const char kNotCompleted[] = "ダウンロードを完了させることができませんでした。";

class UpdateProcTest : public testsupport::GuiTest {
protected:
    UpdateProcTest() : world(folder.dir.path()) {}

    // Runs the update; onStarted counts.
    int Run()
    {
        CUpdateProc update;
        return update.Run(&owner, uiport::kIconApplication, [this] { ++started; });
    }

    // The last message shown (CP932).
    std::string Last() const { return sink.seen.empty() ? "" : sink.seen.back().text; }

    ProgramFolder folder;
    UpdateWorld world;
    dlgtest::FakeFrame frame;
    ScriptedSink sink;
    QWidget owner;
    int started = 0;
};

TEST_F(UpdateProcTest, TheChecksReplies)
{
    const std::string offer = world.service.offer();
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool stall;
        int answer;  // to the update question: 1 yes, 2 no
        int expected;
        std::string message;  // the last message, CP932; prefix for the connection failure
    } cases[] = {
        {"status 0 with a message", 200, "*Status=0\n*Msg=お使いの版が最新です。\n", false, 2, 0, "お使いの版が最新です。"},
        {"status 0 without a message", 200, "*Status=0\n", false, 2, 0, kInfoFailed},
        {"status 2 with a message", 200, "*Status=2\n*Msg=ただいま休止中です。\n", false, 2, 0, "ただいま休止中です。"},
        {"no package address", 200, "*Status=1\n*Msg=m\n*NewPgVer=2\n", false, 2, -6, kInfoFailed},
        {"no new version", 200, "*Status=1\n*Msg=m\n*UpDtUrl=http://h/p\n", false, 2, -6, kInfoFailed},
        {"no message", 200, "*Status=1\n*UpDtUrl=http://h/p\n*NewPgVer=2\n", false, 2, -6, kInfoFailed},
        {"404", 404, "not here", false, 2, -4, "インターネット情報の取得に失敗しました。\n\nｴﾗｰｺｰﾄﾞ 404\n"},
        {"500", 500, "broken", false, 2, -4, "インターネット情報の取得に失敗しました。\n\nｴﾗｰｺｰﾄﾞ 500\n"},
        {"307 with an offer", 307, offer, false, 1, -4, "インターネット情報の取得に失敗しました。\n\nｴﾗｰｺｰﾄﾞ 307\n"},
        {"a slow service", 200, "", true, 2, -5, "インターネットの接続に失敗しました。\n\n"},
        {"offered, declined", 200, offer, false, 2, 0, "新しいKestrin 1.03 があります。\n\nプログラムの更新を行いますか？"},
        {"offered, wanted", 200, offer, false, 1, 1, "新しいKestrin 1.03 があります。\n\nプログラムの更新を行いますか？"},
    };
    for (const Case& c : cases) {
        // The slow service ends by the stall time-out: a short one of its own.
        HttpTransportOptions o = testsupport::TransportForLoad();
        if (c.stall) o.stallTimeoutMs = 1000;
        SetHttpTransportOptions(o);
        world.service.answer(c.status, c.body, c.stall);
        sink.seen.clear();
        sink.answers = {c.answer};
        std::string url = "untouched";
        CUpdateProc update;
        EXPECT_EQ(update.CheckUpdate(&owner, &url), c.expected) << c.name;
        ASSERT_FALSE(sink.seen.empty()) << c.name;
        const MsgRequest& shown = sink.seen.back();
        EXPECT_EQ(shown.text.compare(0, c.message.size(), c.message), 0) << c.name << ": " << sink.LastText();
        EXPECT_EQ(shown.kind, kMsgInformation) << c.name;
        EXPECT_EQ(url, c.expected == 1 ? world.service.server.url(updatetest::kPackagePath) : "untouched") << c.name;
    }
}

TEST_F(UpdateProcTest, TheRequestCarriesTheVersionsEncodedWhereTheyComeFromFiles)
{
    // File names on the disk are UTF-8.
    folder.dir.write(reinterpret_cast<const char*>(u8"manual/取説-操作.doc"), "");
    folder.dir.write(reinterpret_cast<const char*>(u8"manual/DocVer_Word(開かないで).dat"), "DOC Ver&2=1\r\n");
    ASSERT_EQ(SetWordManualDir(folder.Path("manual").c_str()), 1);
    world.service.answer(200, "*Status=0\n*Msg=m\n");
    CUpdateProc update;
    std::string url;
    EXPECT_EQ(update.CheckUpdate(&owner, &url), 0);
    const auto requests = world.service.updateRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "/update?v=01.02.03&t=70&b=04&w=DOC%20Ver%262%3D1&p=");
}

TEST_F(UpdateProcTest, AnUnreadableVersionIsToldInTheSystemsBox)
{
    std::vector<std::pair<std::string, std::string>> boxes;
    SetUpdateSystemMessage([&](const std::string& caption, const std::string& text) { boxes.emplace_back(caption, text); });
    folder.dir.write("version.dat", "broken");
    sink.answers = {1};
    EXPECT_EQ(Run(), -3);
    SetUpdateSystemMessage(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "問い合わせ");
    EXPECT_EQ(boxes[0].second.rfind("現在のプログラムバージョンを取得できませんでした。(", 0), 0u);
    EXPECT_TRUE(world.service.updateRequests().empty());
}

TEST_F(UpdateProcTest, StayingAtTheSaveQuestionOrDecliningSendsNothing)
{
    frame.saveResult = 8;  // the user stays
    EXPECT_EQ(Run(), -1);
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].text, "プログラムの更新を中止しました。");
    ASSERT_EQ(frame.saves.size(), 1u);
    EXPECT_EQ(frame.saves[0], std::make_pair(1, 3));

    frame.saveResult = 1;  // the save failed: its message was the frame's
    sink.seen.clear();
    EXPECT_EQ(Run(), -2);
    EXPECT_TRUE(sink.seen.empty());

    frame.saveResult = 9;  // go on without saving, then decline
    sink.answers = {2};
    EXPECT_EQ(Run(), -1);
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].text, "プログラムの更新を行います。\nよろしいですか？");
    EXPECT_TRUE(world.service.updateRequests().empty());
    EXPECT_EQ(started, 0);
}

TEST_F(UpdateProcTest, AVerifiedPackageIsStartedFromTheWorkFolder)
{
    // An older file of the same name in an existing work folder.
    folder.dir.write("$$$UpDn$$$/update.sh", "older");
    sink.answers = {1, 1};
    EXPECT_EQ(Run(), 0) << sink.LastText();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(sink.seen.size(), 2u);  // the two questions, nothing else
    EXPECT_TRUE(world.packageRan());
    EXPECT_EQ(testsupport::readFile(world.workFile()), updatetest::kScript);
    std::string dir;
    EXPECT_EQ(GetUpdateDir(dir), 1);
    EXPECT_EQ(dir, folder.dir.path());
    EXPECT_EQ(world.progress.runs, 1);
    EXPECT_EQ(world.progress.opened.title, "ダウンロード");
    EXPECT_EQ(world.progress.opened.line[0], "プログラムの更新データを取得しています。");
    EXPECT_EQ(world.progress.opened.line[1], "しばらくお待ち下さい。");
    EXPECT_EQ(world.progress.opened.fontPoints, 14);
    EXPECT_GE(world.progress.opened.abortMode, 2);
}

TEST_F(UpdateProcTest, APackageWithoutTheRightSignatureIsNeverStarted)
{
    testsupport::TestSigningKey stranger;
    const std::string foreign = stranger.sign(updatetest::kScript);
    std::string flipped = world.key.sign(updatetest::kScript);
    flipped[0] = static_cast<char>(flipped[0] ^ 0x80);
    const std::string truncated = world.key.sign(updatetest::kScript).substr(0, 40);
    const std::string longer = world.key.sign(updatetest::kScript) + "x";
    const std::string empty;
    const std::string zeros(64, '\0');
    struct Case {
        const char* name;
        const std::string* signature;
        int code;
    } cases[] = {
        {"no signature", nullptr, 3},
        {"a stranger's signature", &foreign, 6},
        {"a damaged signature", &flipped, 6},
        {"a cut signature", &truncated, 4},
        {"a long signature", &longer, 4},
        {"an empty signature", &empty, 4},
        {"a signature of zeros", &zeros, 6},
    };
    // A refused package leaves nothing in the download cache, so no later
    // step can pick it up.
    auto expectRefused = [this](int code, const char* name) {
        EXPECT_EQ(Last(), "更新プログラムの起動に失敗しました。error=" + std::to_string(code)) << name;
        EXPECT_FALSE(world.exists(world.workFile())) << name;
        EXPECT_FALSE(world.exists(world.cacheFile())) << name;
        EXPECT_FALSE(world.exists(world.cacheFile() + ".sig")) << name;
    };
    for (const Case& c : cases) {
        world.service.setPackage(updatetest::kScript, c.signature);
        sink.seen.clear();
        sink.answers = {1, 1};
        EXPECT_EQ(Run(), -6) << c.name;
        expectRefused(c.code, c.name);
    }
    // A good signature of other bytes, and the key file missing.
    const std::string other = world.key.sign("#!/bin/sh\necho other\n");
    world.service.setPackage(updatetest::kScript, &other);
    sink.answers = {1, 1};
    EXPECT_EQ(Run(), -6);
    expectRefused(6, "other bytes");
    const std::string good = world.key.sign(updatetest::kScript);
    world.service.setPackage(updatetest::kScript, &good);
    std::filesystem::remove(world.keyFile());
    sink.answers = {1, 1};
    EXPECT_EQ(Run(), -6);
    expectRefused(1, "no key file");

    EXPECT_EQ(started, 0);
    EXPECT_FALSE(world.exists(world.ranFile()));
}

TEST_F(UpdateProcTest, ADownloadAbortedHalfwayLeavesNoPartialFile)
{
    const std::string big(300000, '#');
    const std::string sig = world.key.sign(big);
    world.service.setPackage(big, &sig, true);
    world.progress.abortAtFirstPosition = true;
    sink.answers = {1, 1};
    EXPECT_EQ(Run(), -4);
    EXPECT_EQ(Last(), kNotCompleted);
    EXPECT_FALSE(world.exists(world.cacheFile()));
    EXPECT_FALSE(world.exists(world.cacheFile() + ".part"));
    EXPECT_FALSE(world.exists(world.workFile()));
    EXPECT_EQ(started, 0);
}

// Cancelled while the signature downloads: the package goes as well.
TEST_F(UpdateProcTest, ADownloadCancelledAtTheSignatureLeavesNoPackage)
{
    world.service.holdSignatureWith([this] { world.progress.pressAbort(); });
    sink.answers = {1, 1};
    EXPECT_EQ(Run(), -4);
    EXPECT_EQ(Last(), kNotCompleted);
    EXPECT_FALSE(world.exists(world.cacheFile()));
    EXPECT_FALSE(world.exists(world.cacheFile() + ".sig"));
    EXPECT_FALSE(world.exists(world.workFile()));
    EXPECT_EQ(started, 0);
}

TEST_F(UpdateProcTest, AProgramFolderThatCannotBeWrittenGivesMinus7)
{
    // The cache folder and the registry's folder exist, so the first folder
    // the update makes is the work folder.
    std::filesystem::create_directories(folder.Path("cache/Kestrin/update"));
    sink.answers = {1, 1};
    pfs::fault::Scope seam;
    pfs::fault::failAt(pfs::fault::Op::MakeDir, 1, EACCES, -1);
    EXPECT_EQ(Run(), -7);
    pfs::fault::reset();
    EXPECT_EQ(Last(), "作業フォルダの作成に失敗しました。");
    EXPECT_EQ(sink.seen.back().kind, kMsgInformation);
    EXPECT_EQ(started, 0);
}

}  // namespace

// Pictures of the download window (the real one, while the package comes)
// and of the update's questions, for a person to look at.
TEST_F(UpdateProcTest, PicturesOfTheUpdateWindows)
{
    ui::QtProgressWindow window;
    uiport::ports().progress.store(&window);
    std::string shot;
    QTimer::singleShot(250, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) shot = testsupport::saveGrab(w, "update_download");
    });
    CUpdateProc update;
    std::string path;
    EXPECT_EQ(update.DownloadUpdate(&owner, uiport::kIconApplication, world.service.server.url(updatetest::kPackagePath),
                                    &path),
              0);
    uiport::ports().progress.store(&world.progress);
    EXPECT_FALSE(shot.empty());
    EXPECT_EQ(testsupport::readFile(path), updatetest::kScript);

    struct Box {
        const char* name;
        int kind;
        const char* text;
    } boxes[] = {
        {"update_question", kMsgQuestion, "プログラムの更新を行います。\nよろしいですか？"},
        {"update_offer", kMsgInformation, "新しいKestrin 1.03 があります。\n\nプログラムの更新を行いますか？"},
    };
    for (const Box& b : boxes) {
        CMsgDlg box(&owner);
        MsgRequest r;
        r.kind = b.kind;
        r.buttons = 2;
        r.captions[1] = "はい(&Y)";
        r.captions[2] = "いいえ(&N)";
        r.text = b.text;
        box.Prepare(r);
        box.show();
        testsupport::processEvents();
        EXPECT_FALSE(testsupport::saveGrab(&box, b.name).empty());
    }
}
