// The option settings dialog: what it shows from the settings store, the OK
// button that waits for a change, the checks of missing choices, storing
// through the store and on into "Kestrin.ini" once the program's end writes
// it, the keys it ignores, and a picture of it.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTest>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorStatic.h"
#include "childdlg/FramePort.h"
#include "childdlg/OptionDlg.h"
#include "childdlg/msgdlg.h"
#include "data/FontList.h"
#include "data/Settings.h"
#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/QtText.h"
#include "support/TempDir.h"
#include "support/qt/GuiTestBase.h"

namespace {

struct RecordingSink : MsgSink {
    std::vector<std::string> texts;
    int Answer(const MsgRequest& r) override
    {
        texts.push_back(r.text);
        return 2;
    }
};

bool Faces(std::vector<pfont::FontFace>& out)
{
    out = {{"IPAex明朝", true, true}, {"IPAexゴシック", true, true}, {"IPA Pゴシック", true, true}};
    return true;
}

class OptionDlgTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        char* cwd = getcwd(nullptr, 0);
        saved_ = cwd ? cwd : ".";
        free(cwd);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        InitSettings();
        SetFontFaceSource(&Faces);
        previous_ = SetMessageSink(&sink_);
    }
    void TearDown() override
    {
        SetMessageSink(previous_);
        SetFontFaceSource(nullptr);
        (void)!chdir(saved_.c_str());
    }
    // Selects an entry as the user does (the selection signal included).
    static void Pick(CColorCombo* combo, const char* text)
    {
        for (int i = 0; i < combo->GetCount(); ++i) {
            if (combo->GetLBText(i) == text) {
                combo->SetCurSel(i);
                emit combo->selChange();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << qFromCp932(text).toStdString();
    }
    // Sets the options as a user of an earlier run left them.
    static void Stored(const char* listFace, const char* verticalFace)
    {
        SetSettingText(kSetListFontName, listFace);
        OptionParams o{};
        LoadOptionParams(&o);
        std::strcpy(o.verticalFont, verticalFace);
        o.layoutMode = 0;
        o.eraFlag = 1;
        o.startWindowFlag = 0;
        o.autoBackupFlag = 1;
        SaveOptionParams(&o);
        SetSettingText(kSetUserName, "山田花子");
    }

    testsupport::TempDir dir_;
    std::string saved_;
    RecordingSink sink_;
    MsgSink* previous_ = nullptr;
};

TEST_F(OptionDlgTest, ShowsTheStoredOptions)
{
    Stored("IPAexゴシック", "@IPAex明朝");
    COptionDlg dlg;
    EXPECT_TRUE(dlg.windowTitle().endsWith(qFromCp932(" - オプション設定")));
    ASSERT_EQ(dlg.ListFontCombo()->GetCount(), 3);
    EXPECT_EQ(dlg.ListFontCombo()->GetWindowText(), "IPAexゴシック");
    EXPECT_EQ(dlg.VerticalFontCombo()->GetLBText(0), "@IPA Pゴシック");  // sorted by bytes
    EXPECT_EQ(dlg.VerticalFontCombo()->GetWindowText(), "@IPAex明朝");
    EXPECT_EQ(dlg.ChoiceValue(COptionDlg::kLayout), 0);
    EXPECT_EQ(dlg.ChoiceValue(COptionDlg::kEra), 1);
    EXPECT_EQ(dlg.ChoiceValue(COptionDlg::kStartWindow), 0);
    EXPECT_EQ(dlg.ChoiceValue(COptionDlg::kAutoBackup), 1);
    EXPECT_EQ(dlg.NameEdit()->GetWindowText(), "山田花子");
    EXPECT_FALSE(dlg.OkButton()->isEnabled());

    // Enter and Esc close nothing, and OK stays disabled; F1 asks for help.
    unsigned context = 0;
    FramePort port;
    port.winHelp = [&](unsigned c) { context = c; };
    SetFramePort(port);
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Return);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_F1);
    ClearFramePort();
    EXPECT_EQ(context, 0x20000u + 135);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    EXPECT_TRUE(sink_.texts.empty());

    // Each kind of change enables it.
    const std::vector<std::function<void(COptionDlg&)>> changes = {
        [](COptionDlg& d) { Pick(d.ListFontCombo(), "IPA Pゴシック"); },
        [](COptionDlg& d) { Pick(d.VerticalFontCombo(), "@IPA Pゴシック"); },
        [](COptionDlg& d) { d.Radio(COptionDlg::kEra, 0)->click(); },
        [](COptionDlg& d) { d.NameEdit()->SetWindowText("山田"); },
    };
    for (size_t k = 0; k < changes.size(); ++k) {
        COptionDlg d;
        ASSERT_FALSE(d.OkButton()->isEnabled());
        changes[k](d);
        EXPECT_TRUE(d.OkButton()->isEnabled()) << k;
    }
    testsupport::saveGrab(&dlg, "option_dialog");
}

TEST_F(OptionDlgTest, MissingChoicesAreReported)
{
    const struct {
        const char* listFace;
        const char* verticalFace;
        int unset;  // a pair left without a choice, or -1
        const char* message;
    } cases[] = {
        {"ＭＳ 明朝", "@IPAex明朝", -1, "俳句一覧の書体名が選択されていません。"},
        {"IPAex明朝", "", -1, "俳句縦書きの書体名が選択されていません。"},
        {"IPAex明朝", "@IPAex明朝", COptionDlg::kLayout, "俳句縦書きの表示方法が選択されていません。"},
        {"IPAex明朝", "@IPAex明朝", COptionDlg::kEra, "暦の表示方法が選択されていません。"},
        {"IPAex明朝", "@IPAex明朝", COptionDlg::kStartWindow, "最初に登録画面を開くスイッチが選択されていません。"},
        {"IPAex明朝", "@IPAex明朝", COptionDlg::kAutoBackup, "自動バックアップスイッチが選択されていません。"},
    };
    for (const auto& k : cases) {
        Stored(k.listFace, k.verticalFace);
        COptionDlg dlg;
        dlg.NameEdit()->SetWindowText("別の名前");
        if (k.unset >= 0) dlg.SetChoiceValue(k.unset, -1);
        sink_.texts.clear();
        dlg.show();
        dlg.OkButton()->click();
        EXPECT_EQ(sink_.texts, std::vector<std::string>{k.message});
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_STREQ(GetSettingText(kSetUserName), "山田花子");  // nothing stored
        EXPECT_STREQ(GetSettingText(kSetListFontName), k.listFace);
    }
    // An empty vertical face leaves the sample with the dialog's font.
    Stored("IPAex明朝", "");
    COptionDlg dlg;
    EXPECT_EQ(dlg.VerticalSample()->font(), dlg.font());
}

TEST_F(OptionDlgTest, StoresThroughTheSettingsAndTheFile)
{
    Stored("IPAex明朝", "@IPAex明朝");
    {
        COptionDlg dlg;
        Pick(dlg.ListFontCombo(), "IPA Pゴシック");
        Pick(dlg.VerticalFontCombo(), "@IPAexゴシック");
        dlg.Radio(COptionDlg::kLayout, 1)->click();
        dlg.Radio(COptionDlg::kEra, 0)->click();
        dlg.Radio(COptionDlg::kStartWindow, 1)->click();
        dlg.Radio(COptionDlg::kAutoBackup, 0)->click();
        dlg.NameEdit()->SetWindowText(std::string(300, 'n'));  // the field keeps 255 bytes
        dlg.show();
        dlg.OkButton()->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(sink_.texts.empty());
    }
    OptionParams o{};
    LoadOptionParams(&o);
    EXPECT_STREQ(GetSettingText(kSetListFontName), "IPA Pゴシック");
    EXPECT_STREQ(o.verticalFont, "@IPAexゴシック");
    EXPECT_EQ(o.layoutMode, 1);
    EXPECT_EQ(o.eraFlag, 0);
    EXPECT_EQ(o.startWindowFlag, 1);
    EXPECT_EQ(o.autoBackupFlag, 0);
    EXPECT_EQ(GetSettingInt(kSetEraDisplay), 0);
    EXPECT_EQ(std::string(GetSettingText(kSetUserName)), std::string(255, 'n'));

    // Cancel stores nothing.
    {
        COptionDlg dlg;
        dlg.Radio(COptionDlg::kEra, 1)->click();
        dlg.show();
        dlg.CancelButton()->click();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    EXPECT_EQ(GetSettingInt(kSetEraDisplay), 0);

    // The program's end writes them into the settings file.
    ASSERT_EQ(FlushSettings(), 0);
    const std::string ini = dir_.read("Kestrin.ini");
    for (const char* line : {"FontName=IPA Pゴシック", "KuTateFont=@IPAexゴシック", "KuTatePrnType=1", "Gengo=0",
                             "StartInpWin=1", "AutoBackup=0"})
        EXPECT_NE(ini.find(line), std::string::npos) << qFromCp932(line).toStdString();
    EXPECT_NE(ini.find("MyName=" + std::string(255, 'n') + "\r\n"), std::string::npos);
}

// With nothing stored, the font settings name the installed faces that
// stand for the built-in default faces, so both font boxes (and the print
// dialog's, which reads the print font) open with a selection; nothing is
// stored for them until 決定 stores the faces shown. A stored face is kept as
// it stands.
TEST_F(OptionDlgTest, DefaultFacesAreInstalledFaces)
{
    SetFontFaceSource(nullptr);  // the faces fontconfig lists
    SetDefaultFaceSource(&textqt::installedFamilyCp932);
    testsupport::TempDir fresh;
    ASSERT_EQ(chdir(fresh.path().c_str()), 0);
    InitSettings();
    const auto faceKeys = [&] {
        EXPECT_EQ(FlushSettings(), 0);
        std::vector<std::string> out;
        const std::string ini = fresh.read("Kestrin.ini");
        for (const char* key : {"\nFontName=", "\nfont=", "\nNormalFont=", "\nKuTateFont="}) {
            const size_t at = ini.find(key);
            if (at != std::string::npos) out.push_back(ini.substr(at + 1, ini.find('\r', at) - at - 1));
        }
        return out;
    };
    {
        COptionDlg dlg;
        EXPECT_EQ(dlg.ListFontCombo()->GetWindowText(), "IPA明朝");
        EXPECT_EQ(dlg.VerticalFontCombo()->GetWindowText(), "@IPA明朝");
        EXPECT_GE(dlg.ListFontCombo()->GetCurSel(), 0);
        EXPECT_GE(dlg.VerticalFontCombo()->GetCurSel(), 0);
        dlg.show();
        dlg.CancelButton()->click();
    }
    EXPECT_STREQ(GetSettingText(kSetPrintFont), "IPA明朝");
    EXPECT_EQ(faceKeys(), std::vector<std::string>{});

    // 決定 after another change stores the faces shown.
    {
        COptionDlg dlg;
        dlg.Radio(COptionDlg::kEra, 0)->click();
        dlg.show();
        dlg.OkButton()->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << (sink_.texts.empty() ? "" : sink_.texts.back());
    }
    EXPECT_EQ(faceKeys(), (std::vector<std::string>{"FontName=IPA明朝", "NormalFont=IPA明朝", "KuTateFont=@IPA明朝"}));

    // A face stored by the user stays, installed or not.
    Stored("ＭＳ 明朝", "@ＭＳ 明朝");
    {
        COptionDlg dlg;
        EXPECT_EQ(dlg.ListFontCombo()->GetCurSel(), -1);
        EXPECT_EQ(dlg.VerticalFontCombo()->GetCurSel(), -1);
    }
    SetDefaultFaceSource(nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    InitSettings();
}

}  // namespace
