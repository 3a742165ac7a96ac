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
    auto line = [&](int x, int y, int w, int h) { return du.rect(x, y, w, h).adjusted(0, -2, 0, 3); };
    auto* formatLabel = new QLabel(qFromCp932("取込ファイル形式"), this);
    formatLabel->setGeometry(line(5, 10, 60, 10));
    format_ = new QButtonGroup(this);
    auto* own = new QRadioButton(qFromCp932("Kestrin形式"), this);
    own->setGeometry(line(105, 10, 70, 10));
    auto* text = new QRadioButton(qFromCp932("テキスト形式"), this);
    text->setGeometry(line(175, 10, 70, 10));
    format_->addButton(own, 0);
    format_->addButton(text, 1);
    auto* fileLabel = new QLabel(qFromCp932("取込ファイル名"), this);
    fileLabel->setGeometry(line(5, 25, 60, 12));
    choose_ = new CColorButton(std::string_view("選択(&S)"), this);
    choose_->setObjectName(QStringLiteral("choose"));
    choose_->setGeometry(du.rect(70, 25, 30, 12).adjusted(0, -1, 0, 2));
    file_ = new CColorEdit(this, CColorEdit::StyleAutoHScroll);
    file_->setObjectName(QStringLiteral("file"));
    file_->setGeometry(du.rect(105, 25, 205, 12).adjusted(0, -1, 0, 2));
    ok_ = new CColorButton(std::string_view("取込実行(&R)"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setGeometry(du.rect(205, 50, 50, 14));
    cancel_ = new CColorButton(std::string_view("中止(&E)"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setGeometry(du.rect(260, 50, 50, 14));
    setFixedSize(du.x(316), du.y(72));
    connect(file_, &CColorEdit::changed, this, &CImportDlg::UpdateOk);
    connect(choose_, &QPushButton::clicked, this, &CImportDlg::OnChooseFile);
    connect(ok_, &QPushButton::clicked, this, &CImportDlg::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &CImportDlg::reject);
    file_->EditWidget()->installEventFilter(this);
}

CImportDlg::~CImportDlg() = default;

int CImportDlg::Run(QWidget* parent, int32_t* number)
{
    if (number) *number = -1;
    const int saved = FrameSaveIfModified(1, 3);
    if (saved == 8) {
        CMsgDlg(parent).ShowMessage1(kMsgExclamation, kOk, "俳句帳の取込を中止しました。");
        return 2;
    }
    if (saved != 0 && saved != 9) return 2;
    CImportDlg dlg(parent);
    const int result = dlg.DoModal();
    if (number) *number = dlg.ResultNumber();
    return result;
}

int CImportDlg::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? 1 : 2;
}

int CImportDlg::Format() const { return format_->checkedId(); }

void CImportDlg::SetFormat(int format)
{
    if (QAbstractButton* b = format_->button(format)) {
        b->setChecked(true);
        return;
    }
    format_->setExclusive(false);
    for (QAbstractButton* b : format_->buttons()) b->setChecked(false);
    format_->setExclusive(true);
}

std::string CImportDlg::FileName() const { return file_->GetWindowText(); }

void CImportDlg::SetFileName(const std::string& path)
{
    file_->SetWindowText(path);
    if (file_->LineEdit()) file_->LineEdit()->end(false);
}

void CImportDlg::OnInitDialog()
{
    initialised_ = false;
    resultNumber_ = -1;
    SetDialogCaption("俳句帳取込設定");
    SetFormat(GetSettingInt(kSetImportFileType));
    file_->SetWindowText("");
    const ColorRef readOnly = GetSysColor(SysColor::BtnFace);
    file_->SetColor(7, readOnly);
    file_->SetColor(8, readOnly);
    initialised_ = true;
    UpdateOk();
}

void CImportDlg::UpdateOk()
{
    if (!initialised_) return;
    ok_->setEnabled(!TrimBlanks(FileName()).empty());
}

bool CImportDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (initialised_ && watched == file_->EditWidget() && event->type() == QEvent::FocusIn) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                choose_->setFocus();
                OnChooseFile();
            },
            Qt::QueuedConnection);
    }
    return CKestrinDialog::eventFilter(watched, event);
}

void CImportDlg::OnChooseFile()
{
    const int format = Format();
    if (format < 0) {
        notice(this, "取込ファイル形式が選択されていません。");
        return;
    }
    FileChooserRequest request;
    request.kind = kChooseOpen;
    request.title = "開くファイルの選択";
    const std::string ext = GetSettingText(kSetNameExchangeExt);
    if (format == 0) {
        request.filters = {{"Kestrin形式(*." + ext + ")", "*." + ext}};
    } else {
        request.filters = {{"テキスト形式(*.csv,*.txt)", "*.csv;*.txt"}, {"全ファイル(*.*)", "*"}};
    }
    std::string chosen;
    if (ChooseExchangeFile(this, request, FileName(), GetSettingText(kSetImportFileName), "", chosen))
        SetFileName(chosen);
}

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
    if (!AbsolutePath(name, path)) {
        notice(this, "取込ファイルのフルパスが取得できませんでした。");
        return;
    }
    if (!pfs::isFile(path.c_str())) {
        notice(this, "指定された取込ファイルが見つかりません。");
        return;
    }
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
    if (code < 0) {
        char text[512];
        std::snprintf(text, sizeof text, "%sの俳句帳の取込に失敗しました。(Err=%d)\n\n%s\n", "Kestrin形式", code,
                      OwnImportFailureReason(code));
        notice(this, text);
        return;
    }
    succeeded(number, format, path);
}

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
