// File dialogs on QFileDialog (Qt's own dialog on every desktop, so that the
// options behave the same everywhere).
#include "dib/FileDialogs.h"

#include "base/core/ZfvTable.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"
#include "platform/text/qt/QtText.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the file open and save dialogs and carries file names between the program's CP932 strings
// and Qt. FileDialogOption stores settings in g_opts beforehand; the next dialog uses them once
// and clears them. Both dialogs share Prepare for the set-up and FolderKeeper for the current
// folder, then show themselves again until UsableChosenFile accepts the choice or the user
// cancels. Without a QApplication they drop the stored settings and report no file.
struct DialogOptions {
    char folder[260] = {};
    bool folderArmed = false;
    int filterIndex = 0;  // 1-based
    bool filterArmed = false;
    bool noCheck = false;
    bool restore = false;
};
DialogOptions g_opts;
// Holds the result of SaveFileDialog, which the next accepted save overwrites. Its size also
// limits every chosen name to 259 bytes and a NUL.
char g_savePath[260] = {};


struct Filter {
    std::string description;
    std::string pattern;
};

// The pairs of the list that fit into 2048 bytes of NUL-separated text.
std::vector<Filter> ReadFilters(const char* const* filters)
{
    std::vector<Filter> out;
    if (!filters)
        return out;
    size_t used = 1;  // the closing NUL
    // The list ends at kFilterEnd or a null in either place of a pair, so a half pair is dropped.
    // "Images" with "*.bmp;*.tif" needs 7 + 12 = 19 bytes; the first pair that does not fit ends
    // the list, even if a later one is shorter.
    for (size_t i = 0; filters[i] != kFilterEnd && filters[i] && filters[i + 1] != kFilterEnd && filters[i + 1];
         i += 2) {
        const size_t need = std::strlen(filters[i]) + 1 + std::strlen(filters[i + 1]) + 1;
        if (used + need > 2048)
            break;
        used += need;
        out.push_back(Filter{filters[i], filters[i + 1]});
    }
    return out;
}

QString QtFilter(const Filter& f) { return QtFileFilter(f.description.c_str(), f.pattern.c_str()); }

// Shared set-up of both dialogs; consumes the folder and filter options.
void Prepare(QFileDialog& dlg, const char* title, const std::vector<Filter>& filters, QStringList& qtFilters)
{
    // SaveFileDialog looks up a child widget of Qt's own dialog, which a native one does not have.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setOption(QFileDialog::HideNameFilterDetails, true);
    if (title)
        dlg.setWindowTitle(qFromCp932(title));
    for (const Filter& f : filters)
        qtFilters << QtFilter(f);
    if (!qtFilters.isEmpty())
        dlg.setNameFilters(qtFilters);
    if (g_opts.folderArmed) {
        dlg.setDirectory(qFromCp932(g_opts.folder));
        g_opts.folderArmed = false;
    } else {
        std::string cur;
        if (pfs::currentDir(cur))
            dlg.setDirectory(qFromCp932(cur));
    }
    // The stored index counts from 1; one outside the list leaves Qt's default filter but is still
    // used up.
    if (g_opts.filterArmed) {
        const int k = g_opts.filterIndex;
        if (k >= 1 && k <= qtFilters.size())
            dlg.selectNameFilter(qtFilters[k - 1]);
        g_opts.filterArmed = false;
    }
}

struct FolderKeeper {
    std::string folder;
    bool ok;
    FolderKeeper() { ok = pfs::currentDir(folder); }
    ~FolderKeeper()
    {
        // Runs on every way out once the keeper exists, so a restore request does not reach the
        // next dialog.
        if (g_opts.restore && ok)
            pfs::setCurrentDir(folder.c_str());
        g_opts.restore = false;
    }
};

bool HasExtension(const std::string& path)
{
    size_t nameStart = 0;
    for (size_t i = 0; i < path.size();) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // The second byte of a CP932 character can equal a backslash, as in 0x83 0x5C, so pairs
        // are skipped whole.
        if (cp932::isLeadByte(c) && i + 1 < path.size()) {
            i += 2;
            continue;
        }
        if (c == '/' || c == '\\')
            nameStart = i + 1;
        ++i;
    }
    // A dot in a folder name does not count: a.b/c has no extension, while a name ending in a dot
    // has one.
    for (size_t i = nameStart; i < path.size();) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (cp932::isLeadByte(c) && i + 1 < path.size()) {
            i += 2;
            continue;
        }
        if (c == '.')
            return true;
        ++i;
    }
    return false;
}

// Whether the file system refused a name (and not the folder the file).
bool NameRefused(int err) { return err == ENAMETOOLONG || err == EILSEQ || err == EINVAL; }

}  // namespace

bool UsableChosenFile(const QString& path, bool create, std::string* cp932)
{
    std::string bytes;
    const QByteArray native = path.toUtf8();
    if (!pfs::fromNative(std::string_view(native.constData(), size_t(native.size())), bytes) ||
        bytes.size() >= sizeof g_savePath)
        return false;
    if (create) {
        // A file that is there already holds its name (the trial then finds it).
        pfs::File trial;
        // Creating the file tests whether the file system takes the name; it is removed again at
        // once. Other failures, such as an existing file, still count as usable.
        if (trial.open(bytes, pfs::OpenMode::CreateNew)) {
            trial.close();
            pfs::removeFile(bytes);
        } else if (NameRefused(pfs::lastErrno())) {
            return false;
        }
    }
    if (cp932)
        *cp932 = std::move(bytes);
    return true;
}

void FileDialogOption(int option, const char* folder)
{
    if (option != kDlgInitialFolder || !folder)
        return;
    std::strncpy(g_opts.folder, folder, sizeof g_opts.folder - 1);
    g_opts.folder[sizeof g_opts.folder - 1] = 0;
    g_opts.folderArmed = true;
}

void FileDialogOption(int option, int value)
{
    switch (option) {
    case kDlgFilterIndex:
        // Callers count filters from 0, the stored index from 1.
        g_opts.filterIndex = value + 1;
        g_opts.filterArmed = true;
        break;
    case kDlgNoCheck: g_opts.noCheck = value != 0; break;
    case kDlgRestoreFolder: g_opts.restore = value != 0; break;
    default: break;
    }
}

int OpenFilesDialog(CZfvTable* files, const char* title, const char* const* filters, const FileNameRefusal& refuse)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        g_opts = DialogOptions{};
        return 0;
    }
    FolderKeeper keeper;
    const std::vector<Filter> list = ReadFilters(filters);
    QFileDialog dlg;
    QStringList qtFilters;
    Prepare(dlg, title, list, qtFilters);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt picks several files only among existing ones; without the check the
    // dialog takes one name, which need not exist.
    dlg.setFileMode(g_opts.noCheck ? QFileDialog::AnyFile : QFileDialog::ExistingFiles);
    g_opts.noCheck = false;
    std::vector<std::string> names;
    for (;;) {
        if (dlg.exec() != QDialog::Accepted)
            return 0;
        names.clear();
        bool usable = true;
        for (const QString& q : dlg.selectedFiles()) {
            std::string s;
            // The check stands left of the && so that it runs for each file; a single unusable one
            // rejects the whole selection and shows the dialog again.
            usable = UsableChosenFile(q, false, &s) && usable;
            if (usable && !s.empty())
                names.push_back(std::move(s));
        }
        if (usable)
            break;
        if (refuse)
            refuse();
    }
    if (!files || names.empty())
        return int(names.size());
    files->Reset();
    const size_t n = names.size();
    if (n == 1) {
        files->SetString(0, names[0].c_str());
    } else {
        // The first and last names change places: A, B, C, D is stored as D, B, C, A.
        files->SetString(0, names[n - 1].c_str());
        for (size_t i = 1; i + 1 < n; ++i)
            files->SetString(uint32_t(i), names[i].c_str());
        files->SetString(uint32_t(n - 1), names[0].c_str());
    }
    return int(n);
}

const char* SaveFileDialog(const char* title, const char* const* filters, const FileNameRefusal& refuse)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        g_opts = DialogOptions{};
        return "";
    }
    FolderKeeper keeper;
    const std::vector<Filter> list = ReadFilters(filters);
    QFileDialog dlg;
    QStringList qtFilters;
    Prepare(dlg, title, list, qtFilters);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // The same option that lets the open dialog take a missing file turns off the overwrite
    // question here.
    if (g_opts.noCheck)
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    g_opts.noCheck = false;
    std::string path;
    for (;;) {
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return "";
        QString chosen = dlg.selectedFiles().front();
        // With the filter details hidden the chosen text is the short one;
        // the combo box's index names the filter either way.
        int k = int(qtFilters.indexOf(dlg.selectedNameFilter())) + 1;
        if (k == 0)
            if (const auto* combo = dlg.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                k = combo->currentIndex() + 1;
        bool ok = false;
        const std::string typed = qToCp932(chosen, &ok);
        if (ok && !HasExtension(typed) && k >= 1 && k <= int(list.size())) {
            const std::string& pattern = list[size_t(k - 1)].pattern;
            const size_t dot = pattern.find('.');
            if (dot != std::string::npos) {
                // For *.tif;*.tiff the dot is at 1 and the semicolon at 5, giving .tif. The
                // pattern *.* gives .*, which is not appended.
                std::string ext = pattern.substr(dot, pattern.find(';', dot) - dot);
                if (ext.size() >= 2 && ext[1] != '*')
                    chosen += qFromCp932(ext);
            }
        }
        // Checked after the extension is added, so the length limit and the trial cover the final
        // name.
        if (UsableChosenFile(chosen, true, &path) && !path.empty())
            break;
        if (refuse)
            refuse();
    }
    // Fits with its NUL, since UsableChosenFile refused 260 bytes or more.
    std::memcpy(g_savePath, path.c_str(), path.size() + 1);
    return g_savePath;
}

// Null texts count as empty. Images with *.bmp;*.tif becomes Images (*.bmp *.tif).
QString QtFileFilter(const char* description, const char* patterns)
{
    const QString shown = qFromCp932(description ? description : "");
    QString text = qFromCp932(patterns ? patterns : "");
    text.replace(QLatin1Char(';'), QLatin1Char(' '));
    QStringList globs = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // In Qt *.* would match only names that contain a dot, so it becomes *, which matches every
    // name.
    for (QString& g : globs)
        if (g == QLatin1String("*.*"))
            g = QStringLiteral("*");
    return shown + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) + QLatin1Char(')');
}
