/*
 * Asks the user for the path of an exchange file and supplies the CP932 path helpers that go with
 * the question. A row widget turns a button click, or focus in the name field, into the caller's
 * callback. That callback can go through ChooseExchangeFile, which works out the starting folder
 * and proposed name, and on to ChooseFile, which shows the Qt dialog until a usable name or a
 * cancel comes back. The sink is process-wide state: while one is set, ChooseFile opens no dialog.
 */
#include "childdlg/ExchangeFileDlg.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStringList>
#include <atomic>
#include <cctype>
#include <unistd.h>

#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorShared.h"
#include "base/core/FileList.h"
#include "childdlg/msgdlg.h"
#include "data/Settings.h"
#include "dib/FileDialogs.h"
#include "platform/text/qt/QtText.h"

namespace {

// Held as a bare pointer that is not deleted here, so whoever installs a sink must keep it alive
// until it has been replaced.
std::atomic<FileChooserSink*> g_sink{nullptr};

std::string lowerAscii(std::string text)
{
    // Works byte by byte on A to Z, so the result does not depend on the locale.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

FileChooserSink* SetFileChooserSink(FileChooserSink* sink) { return g_sink.exchange(sink); }

bool ChooseFile(QWidget* parent, const FileChooserRequest& request, std::string& chosen)
{
    // The sink gets the request before any conversion to Qt strings, and its answer is returned as
    // it is, without the UsableChosenFile test below.
    if (FileChooserSink* sink = g_sink.load()) return sink->Choose(request, chosen);
    QStringList filters;
    for (const FileFilter& f : request.filters) filters << QtFileFilter(f.description.c_str(), f.patterns.c_str());
    QString start = qFromCp932(request.folder);
    if (!request.proposed.empty()) {
        const QString proposed = qFromCp932(request.proposed);
        // The folder is put in front only of a relative proposal. Folder "/home/u" with "a.csv"
        // gives "/home/u/a.csv", while "/tmp/a.csv" stands alone, and so does "a.csv" when the
        // folder is empty.
        start = IsAbsolutePath(request.proposed) || start.isEmpty() ? proposed : start + QLatin1Char('/') + proposed;
    }
    const QString title = qFromCp932(request.title);
    const QString filter = filters.join(QStringLiteral(";;"));
    for (;;) {
        QString path;
        if (request.kind == kChooseOpen) {
            // The descriptions name their patterns themselves.
            path = QFileDialog::getOpenFileName(parent, title, start, filter, nullptr,
                                                QFileDialog::ReadOnly | QFileDialog::HideNameFilterDetails);
        } else {
            path = QFileDialog::getSaveFileName(parent, title, start, filter, nullptr,
                                                QFileDialog::DontConfirmOverwrite | QFileDialog::HideNameFilterDetails);
        }
        // Qt reports a cancel as an empty path; chosen then keeps its earlier value.
        if (path.isEmpty()) return false;
        std::string bytes;
        if (UsableChosenFile(path, request.kind != kChooseOpen, &bytes)) {
            chosen = bytes;
            return true;
        }
        RefuseChosenFileName(parent);
        // Again where the refused name was.
        start = path;
    }
}

void RefuseChosenFileName(QWidget* parent)
{
    CMsgDlg(parent).ShowMessage1(kMsgExclamation, "確認(&X)",
                                 "選択されたファイルの名前には、使用できない文字が含まれています。\n"
                                 "別の名前のファイルを選択して下さい。");
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool AbsolutePath(const std::string& path, std::string& out)
{
    std::string full;
    if (IsAbsolutePath(path)) {
        full = path;
    } else {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return false;
        // The current folder and the relative path are joined first and cleaned together, so ".."
        // can climb out of the current folder: "/home/u" with "../b//c.csv" becomes
        // "/home/b/c.csv".
        full = std::string(cwd) + "/" + path;
    }
    // "." and ".." parts and doubled separators ('/' is never a trail byte).
    std::vector<std::string> parts;
    size_t i = 0;
    // A trailing '/' leaves i equal to the size. substr still accepts that position and yields an
    // empty part, which is dropped, and the missing next separator ends the loop.
    while (i <= full.size()) {
        const size_t j = full.find('/', i);
        const std::string part = full.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (part == "..") {
            // Resolved on the text alone, without following symbolic links. A ".." at the root has
            // nothing to remove and stays at the root.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (j == std::string::npos) break;
        i = j + 1;
    }
    out.clear();
    for (const std::string& p : parts) out += "/" + p;
    // Nothing is left when the parts cancel out, as in "/a/..", and that means the root.
    if (out.empty()) out = "/";
    return true;
}

std::string PathExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot in a folder name does not count: "/a.b/c" has no extension, "/a.b/c.csv" has ".csv".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return path.substr(dot);
}

bool HasOwnExtension(const std::string& path)
{
    // Both sides carry their dot, so a path without an extension compares as "" and does not
    // match.
    return lowerAscii(PathExtension(path)) == lowerAscii(std::string(".") + GetSettingText(kSetNameExchangeExt));
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // A slash in first place is kept, so that "/a.csv" gives the root "/" and not "", which would
    // read as no folder. "/d/a.csv" gives "/d".
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string BaseNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // Cuts at the last dot only: "a.b.csv" becomes "a.b".
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

bool ChooseExchangeFile(QWidget* parent, FileChooserRequest request, const std::string& current,
                        const std::string& lastFile, const std::string& fallbackName,
                        std::string& chosen)
{
    // A name of one character is treated like an empty field. A relative name is still proposed,
    // but leaves the folder to be settled below.
    if (current.size() > 1) {
        request.proposed = current;
        if (IsAbsolutePath(current)) request.folder = FolderOf(current);
    }
    if (request.folder.empty()) {
        if (!lastFile.empty()) {
            request.folder = FolderOf(lastFile);
        } else {
            request.folder = GetSettingText(kSetExchangeFolder);
            MakeFolderPath(request.folder.c_str(), nullptr, nullptr, nullptr);
        }
        // Reached only when no folder was known at the start; if the caller supplied one and the
        // field is empty, the caller's own proposal stands.
        if (current.size() <= 1) request.proposed = fallbackName;
    }
    return ChooseFile(parent, request, chosen);
}

FileFilter OwnFormatFilter()
{
    const std::string ext = GetSettingText(kSetNameExchangeExt);
    // The extension is read from the same setting that HasOwnExtension tests, so filter and check
    // agree.
    return {"Kestrin形式(*." + ext + ")", "*." + ext};
}

FileFilter TextFormatFilter() { return {"テキスト形式(*.csv,*.txt)", "*.csv;*.txt"}; }

CExchangeFileRow::CExchangeFileRow(QWidget* dialog, const DialogUnits& du, const char* formatLabel,
                                   const char* fileLabel, const char* chooseCaption, std::function<bool()> active,
                                   std::function<void()> choose)
    : QObject(dialog), dialog_(dialog), active_(std::move(active)), chooser_(std::move(choose))
{
    // Statics and radios get a few pixels more than their template height,
    // so that the caption's descenders are not cut.
    auto line = [&](int x, int y, int w, int h) { return du.rect(x, y, w, h).adjusted(0, -2, 0, 3); };
    auto* label = new QLabel(qFromCp932(formatLabel), dialog);
    label->setGeometry(line(5, 10, 60, 10));
    format_ = new QButtonGroup(dialog);
    auto* own = new QRadioButton(qFromCp932("Kestrin形式"), dialog);
    own->setGeometry(line(105, 10, 70, 10));
    auto* text = new QRadioButton(qFromCp932("テキスト形式"), dialog);
    text->setGeometry(line(175, 10, 70, 10));
    // The button ids are the format numbers that Format returns and SetFormat takes.
    format_->addButton(own, 0);
    format_->addButton(text, 1);
    label = new QLabel(qFromCp932(fileLabel), dialog);
    label->setGeometry(line(5, 25, 60, 12));
    choose_ = new CColorButton(std::string_view(chooseCaption), dialog);
    choose_->setObjectName(QStringLiteral("choose"));
    choose_->setGeometry(du.rect(70, 25, 30, 12).adjusted(0, -1, 0, 2));
    file_ = new CColorEdit(dialog, CColorEdit::StyleAutoHScroll);
    file_->setObjectName(QStringLiteral("file"));
    file_->SetPathField(true);
    file_->setGeometry(du.rect(105, 25, 205, 12).adjusted(0, -1, 0, 2));
    QObject::connect(choose_, &QPushButton::clicked, dialog, [this] { chooser_(); });
    // The filter goes on the inner edit widget, which is the object eventFilter compares with.
    file_->EditWidget()->installEventFilter(this);
}

int CExchangeFileRow::Format() const { return format_->checkedId(); }

void CExchangeFileRow::SetFormat(int format) { CheckGroupButton(format_, format); }

std::string CExchangeFileRow::FileName() const { return file_->GetWindowText(); }

void CExchangeFileRow::SetFileName(const std::string& path)
{
    file_->SetWindowText(path);
    // Moves the cursor to the end without selecting, so a path longer than the field shows its
    // last part.
    if (file_->LineEdit()) file_->LineEdit()->end(false);
}

void CExchangeFileRow::Clear()
{
    file_->SetWindowText("");
    const ColorRef readOnly = GetSysColor(SysColor::BtnFace);
    file_->SetColor(7, readOnly);
    file_->SetColor(8, readOnly);
}

bool CExchangeFileRow::eventFilter(QObject* watched, QEvent* event)
{
    // active_ is tested for being set before it is called, since calling an empty std::function
    // throws. It is asked when the focus arrives, not when the queued call runs.
    if (watched == file_->EditWidget() && event->type() == QEvent::FocusIn && active_ && active_()) {
        QMetaObject::invokeMethod(
            dialog_,
            [this] {
                // The focus must leave the field before the chooser opens. Otherwise closing the
                // chooser would give the focus back to the field and start the chooser again.
                choose_->setFocus();
                chooser_();
            },
            Qt::QueuedConnection);
    }
    // The event is passed on, so the edit still completes its normal focus handling.
    return QObject::eventFilter(watched, event);
}
