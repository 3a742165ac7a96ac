/*
 * Carries out the first import step from start to finish. Run settles the open notebook with the
 * main window, then DoModal resets the fields and shows the dialog. OnOK checks the input and
 * either hands a text file to CImportCsvDlg or imports an own-format file itself. Both routes meet
 * in succeeded, the one place that accepts the dialog. A refused check or a failed import returns
 * from OnOK with the dialog still open, so the user can correct the input and try again.
 */
#include "childdlg/ImportDlg.h"

#include <QButtonGroup>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <cstdio>

#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorShared.h"
#include "base/core/FileList.h"
#include "base/core/LibString.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/ExchangeFileDlg.h"
#include "childdlg/FramePort.h"
#include "childdlg/ImportCsvDlg.h"
#include "childdlg/dbcontcld.h"
#include "childdlg/msgdlg.h"
#include "data/NotebookList.h"
#include "data/SD_import.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"

namespace {

const char kOk[] = "確認(&X)";

struct Reason {
    int32_t code;
    const char* text;
};

// Looked up by exact code from the top, so the rows need no numeric order; if a code appeared
// twice, the first row would win.
const Reason kReasons[] = {
    {-999, "元データの形式の間違い"},
    {-5000, "元データ取得に失敗（ファイルが見つからない）"},
    {-5001, "元データ取得に失敗（ファイルの形式が違う）"},
    {-5002, "元データ取得に失敗（メモリ取得失敗）"},
    {-5003, "元データ取得に失敗（旧データの実体メモリ取得に失敗）"},
    {-5004, "元データ取得に失敗（旧データのfixptrメモリ取得に失敗）"},
    {-5005, "元データ取得に失敗（旧データのfixvoidメモリ取得に失敗）"},
    {-5006, "元データ取得に失敗"},
    {-2, "元データバージョン取得に失敗"},
    {-3, "処理できないデータバージョン"},
    {-4, "作業フォルダの削除（初期処理）に失敗"},
    {-16, "作業フォルダの削除（終了処理）に失敗"},
    {-5, "作業フォルダの作成に失敗"},
    {-6, "俳句データ取得に失敗"},
    {-5010, "俳句データのファイル作成失敗"},
    {-5011, "俳句データの保存に失敗（レコード番号管理の出力に失敗）"},
    {-5012, "俳句データの保存に失敗（空きテーブルの出力に失敗）"},
    {-5013, "俳句データの保存に失敗（実体の出力に失敗）"},
    {-5014, "俳句データの保存に失敗"},
    {-10006, "作者データ取得に失敗"},
    {-15010, "作者データの保存に失敗（ファイル作成失敗）"},
    {-15011, "作者データの保存に失敗（レコード番号管理の出力失敗）"},
    {-15012, "作者データの保存に失敗（空きテーブルの出力失敗）"},
    {-15013, "作者データの保存に失敗（実体の出力失敗）"},
    {-15014, "作者データの保存に失敗"},
    {-7, "インデックスフォルダ作成に失敗"},
    {-8, "タイトル文字列取得に失敗"},
    {-9, "タイトル文字列セーブに失敗"},
    {-10, "データバージョンファイルセーブに失敗"},
    {-11, "新規俳句帳フォルダ作成に失敗"},
    {-12, "取込先フォルダ削除に失敗"},
    {-15, "データフォルダリネームに失敗"},
    {-23, "インデックスの取込に失敗"},
    {-998, "投句情報リストの追加に失敗"},
};

void notice(QWidget* parent, const char* text) { CMsgDlg(parent).ShowMessage1(kMsgInformation, kOk, text); }

}  // namespace

// The result is never null and points to a string literal, so it can go straight into a "%s" and
// must not be freed.
const char* OwnImportFailureReason(int32_t code)
{
    for (const Reason& r : kReasons) {
        if (r.code == code) return r.text;
    }
    return "";
}

CImportDlg::CImportDlg(QWidget* parent) : CKestrinDialog(parent)
{
    setObjectName(QStringLiteral("CImportDlg"));
    setModal(true);
    setFont(DialogFont("ＭＳ Ｐゴシック", 14));
    const DialogUnits du(font());
    // The row asks for initialised_ through a lambda, so it sees the value at the time of asking,
    // not the one at construction.
    row_ = new CExchangeFileRow(this, du, "取込ファイル形式", "取込ファイル名", "選択(&S)",
                                [this] { return initialised_; }, [this] { OnChooseFile(); });
    ok_ = new CColorButton(std::string_view("取込実行(&R)"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setGeometry(du.rect(205, 50, 50, 14));
    cancel_ = new CColorButton(std::string_view("中止(&E)"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setGeometry(du.rect(260, 50, 50, 14));
    setFixedSize(du.x(316), du.y(72));
    // After OnInitDialog has called UpdateOk once, this connection is what keeps the import button
    // in step with the field.
    connect(row_->FileEdit(), &CColorEdit::changed, this, &CImportDlg::UpdateOk);
    connect(ok_, &QPushButton::clicked, this, &CImportDlg::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &CImportDlg::reject);
}

CImportDlg::~CImportDlg() = default;

int CImportDlg::Run(QWidget* parent, int32_t* number)
{
    // Set before the first return, so a caller reads -1 even when the dialog is never shown.
    if (number) *number = -1;
    const int saved = FrameSaveIfModified(1, 3);
    if (saved == 8) {
        CMsgDlg(parent).ShowMessage1(kMsgExclamation, kOk, "俳句帳の取込を中止しました。");
        return 2;
    }
    // 0 and 9 go on to the import. 8 has already been answered with a message above; other values
    // end here silently.
    if (saved != 0 && saved != 9) return 2;
    CImportDlg dlg(parent);
    const int result = dlg.DoModal();
    if (number) *number = dlg.ResultNumber();
    return result;
}

// Setup has to run before exec(), which blocks until the dialog ends. Any exec() result other than
// Accepted becomes 2.
int CImportDlg::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? 1 : 2;
}

int CImportDlg::Format() const { return row_->Format(); }

void CImportDlg::SetFormat(int format) { row_->SetFormat(format); }

std::string CImportDlg::FileName() const { return row_->FileName(); }

void CImportDlg::SetFileName(const std::string& path) { row_->SetFileName(path); }

void CImportDlg::OnInitDialog()
{
    // While this is false, UpdateOk returns at once, so changes made to the fields during setup do
    // not touch the button. One explicit call at the end sets its state.
    initialised_ = false;
    resultNumber_ = -1;
    SetDialogCaption("俳句帳取込設定");
    SetFormat(GetSettingInt(kSetImportFileType));
    row_->Clear();
    initialised_ = true;
    UpdateOk();
}

void CImportDlg::UpdateOk()
{
    if (!initialised_) return;
    ok_->setEnabled(!TrimBlanks(FileName()).empty());
}

void CImportDlg::OnChooseFile()
{
    const int format = Format();
    // A negative format means that neither choice is selected; the file filters below depend on
    // it.
    if (format < 0) {
        notice(this, "取込ファイル形式が選択されていません。");
        return;
    }
    FileChooserRequest request;
    request.kind = kChooseOpen;
    request.title = "開くファイルの選択";
    if (format == 0) {
        request.filters = {OwnFormatFilter()};
    } else {
        // A text file may have any extension, so this format also offers all files; the own format
        // is limited to its own filter.
        request.filters = {TextFormatFilter(), {"全ファイル(*.*)", "*"}};
    }
    std::string chosen;
    // The field is overwritten only when the chooser reports a choice; otherwise the name typed
    // before stays.
    if (ChooseExchangeFile(this, request, FileName(), GetSettingText(kSetImportFileName), "", chosen))
        SetFileName(chosen);
}

// The checks run from the cheapest to those that open the file, and each one shows its own message
// and returns. Nothing is imported until all have passed.
void CImportDlg::OnOK()
{
    const int format = Format();
    if (format < 0) {
        notice(this, "取込ファイル形式が選択されていません。");
        return;
    }
    const std::string name = TrimBlanks(FileName());
    if (name.empty()) {
        notice(this, "取込ファイル名が選択されていません。");
        return;
    }
    std::string path;
    // From here on the absolute path is used throughout, also for the stored setting, so the saved
    // value does not depend on the working directory.
    if (!AbsolutePath(name, path)) {
        notice(this, "取込ファイルのフルパスが取得できませんでした。");
        return;
    }
    if (!pfs::isFile(path.c_str())) {
        notice(this, "指定された取込ファイルが見つかりません。");
        return;
    }
    // This compares only the file's extension with the chosen format. The content of an own-format
    // file is first examined by ReadOwnFormatName below.
    const bool own = HasOwnExtension(path);
    if (format == 1 && own) {
        notice(this, "指定された取込ファイル名は、「Kestrin形式」のファイルです。\n"
                     "取込ファイル形式と、取込ファイルの形式を同じにしてください。");
        return;
    }
    if (format == 0 && !own) {
        notice(this, "指定された取込ファイル名は、「Kestrin形式」のファイルでありません。\n"
                     "取込ファイル形式と、取込ファイルの形式を同じにしてください。");
        return;
    }
    if (format == 1) {
        int32_t number = -1;
        // Any result but 1 leaves this dialog open and the settings as they were.
        if (CImportCsvDlg::Run(this, path, &number) == 1) succeeded(number, format, path);
        return;
    }
    char stored[kNotebookNameMax + 32] = {};
    if (CSD_import::ReadOwnFormatName(path.c_str(), stored, sizeof stored) < 0) {
        notice(this, "指定された取込ファイルの俳句帳の名称が取得できませせん。\n"
                     "指定された取込ファイルは、「Kestrin形式」のファイルではありません。");
        return;
    }
    std::string notebook = stored;
    int32_t target = -1;
    // On false the user is back in this dialog. Otherwise notebook and target go to Import as they
    // stand after this call, with target still -1 if it was not set.
    if (!SettleImportName(this, notebook, &target, "取込設定画面に戻ります。")) return;
    if (CMsgDlg(this).ShowMessage2(kMsgInformation, "はい(&Y)", "いいえ(&N)",
                                   "俳句帳の取込を行います。\nよろしいですか？") != 1) {
        return;
    }
    CSD_import importer;
    CLibString unused;
    int32_t number = -1, errorFlag = 0;
    const int32_t code = importer.Import(path.c_str(), kImportOwnFormat, notebook.c_str(), 0, nullptr, 0, target,
                                         &number, unused, &errorFlag, this, uiport::kIconApplication);
    // Only negative codes count as failure. Code -3, for example, shows "(Err=-3)" with
    // "処理できないデータバージョン" below it; a code not in kReasons still shows its number, with an empty
    // reason.
    if (code < 0) {
        char text[512];
        std::snprintf(text, sizeof text, "%sの俳句帳の取込に失敗しました。(Err=%d)\n\n%s\n", "Kestrin形式", code,
                      OwnImportFailureReason(code));
        notice(this, text);
        return;
    }
    succeeded(number, format, path);
}

// Common end of the text and own-format imports. The reload is requested before the success
// message appears, so the old copy is not kept while the message waits for an answer.
void CImportDlg::succeeded(int32_t number, int format, const std::string& path)
{
    // The open notebook's files were replaced: the copy the main window
    // holds (unsaved changes included) must not be saved over them.
    if (number == GetSettingInt(kSetCurrentNotebook)) FrameReloadCurrent();
    notice(this, "俳句帳の取込に成功しました。");
    SetSettingInt(kSetImportFileType, format);
    SetSettingText(kSetImportFileName, path.c_str());
    resultNumber_ = number;
    accept();
}
