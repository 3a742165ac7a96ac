// The open and save dialogs: key order of the chosen names, the one-shot
// options, the extension rule of the save dialog, cancelling, files the
// system cannot hold refused and asked again; Qt's texts, the detail view
// in Japanese under the C locale, and the filters' texts.
#include "dib/FileDialogs.h"

#include "base/core/ZfvTable.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/QtTranslation.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPushButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QTreeView>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

class App : public ::testing::Environment {
public:
    void SetUp() override { testsupport::ensureApplication(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new App);

// Runs act on the next file dialog that opens.
void OnDialog(std::function<void(QFileDialog*)> act) { testsupport::onNextModal<QFileDialog>(std::move(act)); }

void Type(QFileDialog* d, const QString& text)
{
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(text);
}

const char* const kFilters[] = {"PNG", "*.png", "JPG", "*.jpg;*.jpeg", "All", "*.*", kFilterEnd};

class DialogTest : public testsupport::TempDirTest {
protected:
    std::string U(const std::string& name) { return dir.file(name); }
};

TEST_F(DialogTest, OpenStoresTheNamesInTheirKeyOrder)
{
    for (const char* n : {"a.png", "b.png", "c.png"})
        dir.write(n, "x");
    FileDialogOption(kDlgInitialFolder, dir.path().c_str());
    QStringList given;
    QString shownFolder;
    OnDialog([&](QFileDialog* d) {
        shownFolder = d->directory().absolutePath();
        Type(d, "\"a.png\" \"b.png\" \"c.png\"");
        given = d->selectedFiles();
        static_cast<QDialog*>(d)->accept();
    });
    CZfvTable files;
    ASSERT_EQ(OpenFilesDialog(&files, "Open", kFilters), 3);
    EXPECT_EQ(shownFolder.toStdString(), dir.path());
    ASSERT_EQ(given.size(), 3);
    // Key 0 the last name given, key n - 1 the first.
    EXPECT_STREQ(files.Get(0), given[2].toStdString().c_str());
    EXPECT_STREQ(files.Get(1), given[1].toStdString().c_str());
    EXPECT_STREQ(files.Get(2), given[0].toStdString().c_str());

    OnDialog([&](QFileDialog* d) {
        d->setDirectory(QString::fromStdString(dir.path()));
        Type(d, "b.png");
        static_cast<QDialog*>(d)->accept();
    });
    ASSERT_EQ(OpenFilesDialog(&files, "Open", kFilters), 1);
    uint32_t last;
    int32_t count;
    files.GetCounts(&last, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(std::string(files.Get(0)), U("b.png"));

    OnDialog([](QFileDialog* d) { d->reject(); });
    EXPECT_EQ(OpenFilesDialog(&files, "Open", kFilters), 0);
    files.GetCounts(&last, &count);
    EXPECT_EQ(count, 1);  // untouched
}

TEST_F(DialogTest, OptionsApplyToTheNextDialogOnly)
{
    FileDialogOption(kDlgFilterIndex, 1);
    FileDialogOption(kDlgNoCheck, 1);
    QString filter;
    QFileDialog::FileMode mode = QFileDialog::Directory;
    OnDialog([&](QFileDialog* d) {
        filter = d->selectedNameFilter();
        mode = d->fileMode();
        d->reject();
    });
    CZfvTable files;
    OpenFilesDialog(&files, "Open", kFilters);
    EXPECT_TRUE(filter.startsWith("JPG"));
    EXPECT_EQ(mode, QFileDialog::AnyFile);  // no check: the file need not exist
    OnDialog([&](QFileDialog* d) {
        filter = d->selectedNameFilter();
        mode = d->fileMode();
        d->reject();
    });
    OpenFilesDialog(&files, "Open", kFilters);
    EXPECT_TRUE(filter.startsWith("PNG"));
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);

    // The restore flag puts the current folder back.
    std::string before;
    ASSERT_TRUE(pfs::currentDir(before));
    FileDialogOption(kDlgRestoreFolder, 1);
    OnDialog([&](QFileDialog* d) {
        pfs::setCurrentDir(dir.path().c_str());
        d->reject();
    });
    OpenFilesDialog(&files, "Open", kFilters);
    std::string after;
    ASSERT_TRUE(pfs::currentDir(after));
    EXPECT_EQ(after, before);
}

TEST_F(DialogTest, SaveAppendsTheChosenFiltersExtension)
{
    struct Case {
        int filter;  // 0-based
        const char* typed;
        const char* result;
    };
    const Case cases[] = {
        {0, "pic", "pic.png"},   {1, "pic", "pic.jpg"},     {2, "pic", "pic"},
        {0, "pic.gif", "pic.gif"}, {1, "a.b/pic", "a.b/pic.jpg"},
    };
    ASSERT_TRUE(pfs::makeDir(dir.file("a.b").c_str()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FileDialogOption(kDlgInitialFolder, dir.path().c_str());
        FileDialogOption(kDlgFilterIndex, c.filter);
        OnDialog([&](QFileDialog* d) {
            Type(d, c.typed);
            static_cast<QDialog*>(d)->accept();
        });
        EXPECT_EQ(std::string(SaveFileDialog("Save", kFilters)), U(c.result));
    }
    // No check: no overwrite question.
    bool confirm = true;
    FileDialogOption(kDlgNoCheck, 1);
    OnDialog([&](QFileDialog* d) {
        confirm = !d->testOption(QFileDialog::DontConfirmOverwrite);
        d->reject();
    });
    EXPECT_STREQ(SaveFileDialog("Save", kFilters), "");
    EXPECT_FALSE(confirm);
}

// A name typed of n kanji (three bytes each on the disk, two in CP932).
QString Kanji(int n) { return QString(n, QChar(0x53E5)); }

// A name typed in folder (made there) whose path, as the dialog gives it
// back, is `bytes` bytes of CP932: ASCII, with folders on the way so that no
// name is longer than one folder holds (else the file system refuses it for
// that reason).
QString TypedForPathOf(const std::string& folder, size_t bytes)
{
    std::string cp932;
    EXPECT_TRUE(pfs::fromNative(folder, cp932));
    size_t left = bytes - cp932.size() - 1;  // behind the folder's '/'
    QString typed;
    while (left > 255) {
        typed += QString(200, QLatin1Char('d')) + "/";
        left -= 201;
    }
    if (!typed.isEmpty()) {
        EXPECT_TRUE(QDir().mkpath(QString::fromStdString(folder) + "/" + typed));
    }
    return typed + QString(qsizetype(left) - 4, QLatin1Char('p')) + ".pdf";
}

// A file the system cannot hold is not taken: the refusal tells the writer
// and the save dialog opens again, the next name being taken; a folder that
// takes no file refuses no name. The trial file a taken name is checked with
// is gone again.
TEST_F(DialogTest, SaveRefusesAFileTheSystemCannotHoldAndAsksAgain)
{
    const struct {
        const char* what;
        QString typed;
        int err;      // the file system's answer to the new file (the seam), 0 none
        bool refused;
    } cases[] = {
        {"a character CP932 has not", QString::fromUtf16(u"\U00020BB7.pdf"), 0, true},
        {"a one-byte backslash, which the system reads as a separator", QStringLiteral("a\\b.pdf"), 0, true},
        {"a name of 300 bytes on the disk", Kanji(100) + ".pdf", 0, true},
        {"a path far over 260 bytes",
         QString(260, QLatin1Char('p')).left(200) + "/" + QString(60, QLatin1Char('q')) + ".pdf", 0, true},
        {"a path of 260 bytes", TypedForPathOf(dir.path(), 260), 0, true},
        {"a path of 259 bytes", TypedForPathOf(dir.path(), 259), 0, false},
        {"a name the file system finds too long", QStringLiteral("long.pdf"), ENAMETOOLONG, true},
        {"a name the file system takes no character of", QStringLiteral("char.pdf"), EILSEQ, true},
        {"a name the file system refuses", QStringLiteral("bad.pdf"), EINVAL, true},
        {"a folder that takes no new file", QStringLiteral("denied.pdf"), EACCES, false},
        {"a folder that is not there", QStringLiteral("no/such.pdf"), 0, false},
        {"a name of 253 bytes on the disk", Kanji(83) + ".pdf", 0, false},
    };
    static const char* const kPdf[] = {"PDF", "*.pdf", kFilterEnd};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileDialogOption(kDlgInitialFolder, dir.path().c_str());
        int refusals = 0, answered = 0;
        testsupport::answerFileDialogs(c.refused ? QStringList{c.typed, "taken.pdf"} : QStringList{c.typed}, &answered);
        std::string chosen;
        {
            pfs::fault::Scope seam;
            if (c.err) pfs::fault::failAt(pfs::fault::Op::Open, 1, c.err);
            chosen = SaveFileDialog("Save", kPdf, [&refusals] { ++refusals; });
        }
        EXPECT_EQ(refusals, c.refused ? 1 : 0);
        EXPECT_EQ(answered, c.refused ? 2 : 1);
        if (c.refused) {
            EXPECT_EQ(chosen, U("taken.pdf"));
        } else {
            std::string typed;
            ASSERT_TRUE(pfs::fromNative(c.typed.toStdString(), typed));
            EXPECT_EQ(chosen, U(typed));
        }
        // Nothing is left of the trial.
        EXPECT_FALSE(pfs::exists(chosen));
    }
    // A file that is there is taken as it is, and stays.
    dir.write("there.pdf", "kept");
    FileDialogOption(kDlgInitialFolder, dir.path().c_str());
    FileDialogOption(kDlgNoCheck, 1);
    testsupport::answerFileDialogs({"there.pdf"});
    EXPECT_EQ(std::string(SaveFileDialog("Save", kPdf, [] { ADD_FAILURE() << "refused"; })), U("there.pdf"));
    EXPECT_EQ(dir.read("there.pdf"), "kept");
    // Cancelled after a refusal: "".
    int refusals = 0;
    testsupport::answerFileDialogs({QString::fromUtf16(u"\U00020BB7.pdf"), ""});
    EXPECT_STREQ(SaveFileDialog("Save", kPdf, [&refusals] { ++refusals; }), "");
    EXPECT_EQ(refusals, 1);
}

// The open dialog refuses a choice holding a file CP932 cannot hold (or one
// whose name the system would read as a folder and a name) as a whole, and
// opens again; it never makes a file to check a name.
TEST_F(DialogTest, OpenRefusesAFileTheSystemCannotHoldAndAsksAgain)
{
    dir.write("a.png", "x");
    dir.write(reinterpret_cast<const char*>(u8"\U00020BB7.png"), "x");
    dir.write("a\\b.png", "x");
    const struct {
        const char* what;
        QString typed;
    } cases[] = {
        {"a character CP932 has not, among others", QString::fromUtf16(u"\"a.png\" \"\U00020BB7.png\"")},
        {"a one-byte backslash", QStringLiteral("a\\b.png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileDialogOption(kDlgInitialFolder, dir.path().c_str());
        int refusals = 0, answered = 0;
        testsupport::answerFileDialogs({c.typed, "a.png"}, &answered);
        CZfvTable files;
        pfs::fault::Scope seam;
        pfs::fault::failAt(pfs::fault::Op::Open, 1, EINVAL, -1);
        EXPECT_EQ(OpenFilesDialog(&files, "Open", kFilters, [&refusals] { ++refusals; }), 1);
        EXPECT_EQ(refusals, 1);
        EXPECT_EQ(answered, 2);
        EXPECT_EQ(std::string(files.Get(0)), U("a.png"));
        EXPECT_EQ(pfs::fault::calls(pfs::fault::Op::Open), 0);
    }
}

TEST_F(DialogTest, FilterTextIsLimited)
{
    std::vector<std::string> texts;
    std::vector<const char*> list;
    for (int i = 0; i < 200; ++i) {
        texts.push_back("Kind " + std::to_string(i));
        texts.push_back("*.k" + std::to_string(i));
    }
    for (const std::string& t : texts)
        list.push_back(t.c_str());
    list.push_back(kFilterEnd);
    int shown = 0;
    OnDialog([&](QFileDialog* d) {
        shown = int(d->nameFilters().size());
        d->reject();
    });
    CZfvTable files;
    OpenFilesDialog(&files, "Open", list.data());
    EXPECT_GT(shown, 50);
    EXPECT_LT(shown, 200);
}

// With Qt's Japanese catalogue, as the programs start, every text Qt draws
// in the dialog is Japanese (its file list too), and its side pane is wide
// enough for its entries; the grab is for a person to look at.
TEST_F(DialogTest, OpenDialogSpeaksJapanese)
{
    ASSERT_TRUE(ui::InstallQtTranslation());
    dir.write("句.png", "x");
    FileDialogOption(kDlgInitialFolder, dir.path().c_str());
    testsupport::FileDialogLook look;
    OnDialog([&](QFileDialog* d) {
        d->resize(640, 440);
        testsupport::processEvents();
        look = testsupport::fileDialogLook(d);
        testsupport::saveGrab(d, "open_file_dialog");
        d->reject();
    });
    static const char* const kJapanese[] = {"ＰＮＧ画像", "*.png", "全ファイル(*.*)", "*.*", kFilterEnd};
    CZfvTable files;
    EXPECT_EQ(OpenFilesDialog(&files, "画像ファイルを開く", kJapanese), 0);
    EXPECT_EQ(look.lookIn, QStringLiteral(u"アドレス:"));
    EXPECT_EQ(look.fileName, QStringLiteral(u"ファイル名(&N):"));
    EXPECT_EQ(look.fileType, QStringLiteral(u"ファイルの種類:"));
    EXPECT_EQ(look.accept, QStringLiteral(u"開く(&O)"));
    EXPECT_EQ(look.reject, QStringLiteral(u"キャンセル"));
    // The side pane's first entry, the computer, is not cut.
    EXPECT_GT(look.firstEntryWidth, 0);
    EXPECT_LE(look.firstEntryWidth, look.paneWidth);
    // The file list's type of a folder, which Qt's catalogue lacks.
    EXPECT_EQ(QFileIconProvider().type(QFileInfo(QString::fromStdString(dir.path()))), QStringLiteral(u"フォルダ"));
}

// Under the C locale, as the programs start: the dialog opens in its detail
// view, gives the size, the type and the date of each file in Japanese, and
// its columns show every text whole without scrolling.
TEST_F(DialogTest, DetailViewSpeaksJapaneseUnderTheCLocale)
{
    ASSERT_EQ(QLocale::system().language(), QLocale::C) << "the test runs under the C locale";
    ASSERT_TRUE(ui::InstallQtTranslation());
    dir.write(reinterpret_cast<const char*>(u8"俳句.csv"), std::string(127500, 'x'));
    dir.write("memo.txt", "xy");
    dir.write(reinterpret_cast<const char*>(u8"句会/.keep"), "");
    FileDialogOption(kDlgInitialFolder, dir.path().c_str());
    struct Row {
        QString name, size, type, date;
    };
    std::vector<Row> rows;
    bool detail = false, whole = true;
    std::string cut;
    OnDialog([&](QFileDialog* d) {
        detail = d->viewMode() == QFileDialog::Detail;
        auto* tree = d->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(tree, nullptr);
        QAbstractItemModel* model = tree->model();
        ASSERT_TRUE(testsupport::waitFor([&] { return model->rowCount(tree->rootIndex()) == 3; }));
        testsupport::processEvents();
        for (int r = 0; r < 3; ++r) {
            const auto cell = [&](int c) { return model->index(r, c, tree->rootIndex()).data().toString(); };
            rows.push_back({cell(0), cell(1), cell(2), cell(3)});
        }
        // Each column as wide as its widest text and its heading, all of
        // them inside the view.
        auto* view = static_cast<QAbstractItemView*>(tree);
        int total = 0;
        for (int c = 0; c < 4; ++c) {
            const int width = tree->columnWidth(c);
            if (width < view->sizeHintForColumn(c) || width < tree->header()->sectionSizeHint(c))
                cut += model->headerData(c, Qt::Horizontal).toString().toStdString() + " ";
            total += width;
        }
        whole = total <= tree->viewport()->width();
        testsupport::saveGrab(d, "open_file_dialog_detail");
        d->reject();
    });
    static const char* const kText[] = {"テキスト形式(*.csv,*.txt)", "*.csv;*.txt", kFilterEnd};
    CZfvTable files;
    EXPECT_EQ(OpenFilesDialog(&files, "取込ファイルの選択", kText), 0);
    EXPECT_TRUE(detail);
    EXPECT_EQ(cut, "");
    EXPECT_TRUE(whole);
    ASSERT_EQ(rows.size(), 3u);
    const QRegularExpression japaneseDate(QStringLiteral(R"(^\d{4}/\d{2}/\d{2} \d{1,2}:\d{2}$)"));
    const struct {
        const char16_t* name;
        const char16_t* size;
        const char16_t* type;
    } kExpected[] = {
        {u"句会", u"", u"フォルダ"},
        // Files of the programs' own kinds are typed as their filter names them.
        {u"memo.txt", u"2 バイト", u"テキスト形式"},
        {u"俳句.csv", u"124.5 KB", u"テキスト形式"},
    };
    for (const auto& e : kExpected) {
        const QString name = QString::fromUtf16(e.name);
        SCOPED_TRACE(name.toStdString());
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == name; });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->size.toStdString(), QString::fromUtf16(e.size).toStdString());
        EXPECT_EQ(row->type.toStdString(), QString::fromUtf16(e.type).toStdString());
        EXPECT_TRUE(japaneseDate.match(row->date).hasMatch()) << row->date.toStdString();
    }
}

// Each filter shows its description once, as the program words it (its
// patterns in it or not), and the dialog still filters by the patterns;
// "*.*" is given to the dialog as "*", so that it lists every file, a name
// without a dot too, where Qt's "*.*" would take only names with a dot.
TEST_F(DialogTest, EachFilterShowsItsPatternOnce)
{
    ASSERT_TRUE(ui::InstallQtTranslation());
    for (const char* n : {"a.kt", "b.csv", "c.txt", "d.png", "e"})
        dir.write(n, "x");
    const struct {
        const char* description;
        const char* patterns;
        const char16_t* listed;  // the files the filter lets through, in order
    } kFilters[] = {
        {"Kestrin形式(*.kt)", "*.kt", u"a.kt"},
        {"テキスト形式(*.csv,*.txt)", "*.csv;*.txt", u"b.csv c.txt"},
        {"ＰＮＧ画像", "*.png", u"d.png"},
        {"全ファイル(*.*)", "*.*", u"a.kt b.csv c.txt d.png e"},  // a name without a dot too
    };
    for (size_t i = 0; i < std::size(kFilters); ++i) {
        const auto& f = kFilters[i];
        SCOPED_TRACE(qFromCp932(f.description).toStdString());
        FileDialogOption(kDlgInitialFolder, dir.path().c_str());
        FileDialogOption(kDlgFilterIndex, int(i));
        QStringList shown;
        QString listed;
        OnDialog([&](QFileDialog* d) {
            if (auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                for (int k = 0; k < combo->count(); ++k) shown << combo->itemText(k);
            auto* tree = d->findChild<QTreeView*>(QStringLiteral("treeView"));
            QAbstractItemModel* model = tree->model();
            (void)testsupport::waitFor([&] { return model->rowCount(tree->rootIndex()) > 0; });
            testsupport::processEvents();
            QStringList names;
            for (int r = 0; r < model->rowCount(tree->rootIndex()); ++r)
                names << model->index(r, 0, tree->rootIndex()).data().toString();
            names.sort();
            listed = names.join(QLatin1Char(' '));
            d->reject();
        });
        std::vector<const char*> list;
        for (const auto& g : kFilters) {
            list.push_back(g.description);
            list.push_back(g.patterns);
        }
        list.push_back(kFilterEnd);
        CZfvTable files;
        OpenFilesDialog(&files, "Open", list.data());
        ASSERT_EQ(shown.size(), qsizetype(std::size(kFilters)));
        EXPECT_EQ(shown[qsizetype(i)].toStdString(), qFromCp932(f.description).toStdString());
        EXPECT_EQ(listed.toStdString(), QString::fromUtf16(f.listed).toStdString());
    }
}

}  // namespace
