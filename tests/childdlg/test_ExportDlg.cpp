// The export dialog: the item checks it accepts for a text export, the
// column ids it builds, the extension rules, the failure reasons; and the
// dialog itself: its start from the settings, the controls the format
// enables, the file dialog's start and its filters, its columns in every
// folder the writer goes to, after a filter change, a folder made in it and
// a file replaced meanwhile, the types of the own kinds, an export with its
// questions and the settings it stores, an overwrite declined, a cancelled
// save question, and a grab.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QGroupBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>

#include "base/color/ColorEdit.h"
#include "base/color/ColorShared.h"
#include "childdlg/ExchangeFileDlg.h"
#include "childdlg/ExportDlg.h"
#include "childdlg/ImportDlg.h"
#include "data/NotebookList.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/QtTranslation.h"
#include "platform/ui/QtUiPorts.h"
#include "support/TempDir.h"
#include "support/qt/FieldUndo.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"
#include "NotebookDlgTestUtil.h"

using apptest::Cp;
using testsupport::processEvents;

namespace {

std::vector<int> Checks(std::initializer_list<int> on)
{
    std::vector<int> checks(kExportItemCount, 0);
    for (int i : on) checks[size_t(i)] = 1;
    return checks;
}

TEST(ExportRules, ItemChoiceOfATextExport)
{
    const struct {
        std::vector<int> checks;
        const char* refusal;
    } cases[] = {
        {Checks({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), ""},
        {Checks({}), "出力対象が１つも設定されていません。"},
        {Checks({0}), ""},
        {Checks({0, 1, 2, 3, 4, 5, 6}), ""},  // no position column at all
        {Checks({0, 10}), "必須項目（「名称」）が出力対象に設定されていません。"},
        {Checks({0, 8, 9, 11}), "必須項目（「名称」）が出力対象に設定されていません。"},
        {Checks({0, 7, 10}), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckExportItems(c.checks.data()), c.refusal);
}

TEST(ExportRules, ColumnIdsHaikuItemsThenEachPosition)
{
    std::vector<int32_t> all = {0, 1, 2, 3, 4, 5, 6};
    for (int k = 0; k < 10; ++k) {
        for (int f = 1; f <= 5; ++f) all.push_back(1000 + 100 * k + f);
    }
    EXPECT_EQ(BuildExportIds(Checks({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}).data()), all);
    std::vector<int32_t> some = {0, 2};
    for (int k = 0; k < 10; ++k) {
        some.push_back(1001 + 100 * k);
        some.push_back(1004 + 100 * k);
    }
    EXPECT_EQ(BuildExportIds(Checks({0, 2, 7, 10}).data()), some);
}

class ExportDlgTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        ui::InstallQtUiPorts();
        // The file dialogs' side pane lists the root folder alone: the room
        // it leaves the file list must not hang on the name of the test's
        // home, which Qt lists there by default. (Qt takes the stored
        // entries only together with a stored width of the pane.)
        QSettings qt(QSettings::UserScope, QStringLiteral("QtProject"));
        qt.setValue(QStringLiteral("FileDialog/shortcuts"), QStringList{QStringLiteral("file:///")});
        qt.setValue(QStringLiteral("FileDialog/sidebarWidth"), 60);
        qt.sync();
        const auto& classic = apptest::ClassicHaiku();
        apptest::MakeNotebook(0, "名句の手帖", {classic[0], classic[2], classic[18]});
        SetSettingInt(kSetCurrentNotebook, 0);
        ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    }
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        for (const MsgRequest& r : messages.seen) out.push_back(r.text);
        return out;
    }
    // Opens the export's or the import's own file dialog in the given
    // format, as the writer's click into the file field does; the test
    // answers the dialog through onNextModal.
    static void ChooseFileOf(bool exporting, int format = 1)
    {
        if (exporting) {
            CExportDlg d;
            d.Prepare(0);
            d.OnInitDialog();
            d.SetFormat(format);
            d.OnChooseFile();
        } else {
            CImportDlg d;
            d.OnInitDialog();
            d.SetFormat(format);
            d.OnChooseFile();
        }
    }
    // Writes a file of one byte under the exchange folder (name in UTF-8,
    // beginning with "/").
    void WriteInExchange(const std::string& name)
    {
        const std::string exchange = dlgtest::Utf8(GetSettingText(kSetExchangeFolder));
        ASSERT_EQ(exchange.rfind(folder.dir.path() + "/", 0), 0u);
        folder.dir.write(exchange.substr(folder.dir.path().size() + 1) + name, "x");
    }
    // Qt's own file dialog in place of the scripted one while it lives.
    struct QtFileDialogs {
        FileChooserSink* scripted = SetFileChooserSink(nullptr);
        ~QtFileDialogs() { SetFileChooserSink(scripted); }
    };

    apptest::ProgramFolder folder;
    apptest::ScriptedSink messages;
    dlgtest::ScriptedFiles files;
    dlgtest::FakeFrame frame;
};

// Qt's own file dialog, as the export and the import open it: each filter
// shows its description, whose patterns it names, once.
TEST_F(ExportDlgTest, FileDialogShowsEachFilterOnce)
{
    ASSERT_TRUE(ui::InstallQtTranslation());
    QtFileDialogs qtDialogs;
    const std::vector<FileFilter> filters = {OwnFormatFilter(), TextFormatFilter(), {"全ファイル(*.*)", "*"}};
    const QStringList expected = {QStringLiteral(u"Kestrin形式(*.kt)"), QStringLiteral(u"テキスト形式(*.csv,*.txt)"),
                                  QStringLiteral(u"全ファイル(*.*)")};
    for (const int kind : {kChooseOpen, kChooseSave}) {
        SCOPED_TRACE(kind == kChooseOpen ? "open" : "save");
        QStringList shown;
        testsupport::onNextModal<QFileDialog>([&shown](QFileDialog* d) {
            if (auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                for (int k = 0; k < combo->count(); ++k) shown << combo->itemText(k);
            d->reject();
        });
        FileChooserRequest request;
        request.kind = kind;
        request.title = "ファイルの選択";
        request.filters = filters;
        request.folder = folder.dir.path();
        std::string chosen;
        EXPECT_FALSE(ChooseFile(nullptr, request, chosen));
        EXPECT_EQ(shown.join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
    }
}

// Qt's own file dialog refuses a file the system cannot hold with the
// system's message and opens again on it; the next name is taken.
TEST_F(ExportDlgTest, FileDialogRefusesAFileTheSystemCannotHoldAndAsksAgain)
{
    QtFileDialogs qtDialogs;
    for (const int kind : {kChooseOpen, kChooseSave}) {
        SCOPED_TRACE(kind == kChooseOpen ? "open" : "save");
        folder.dir.write(reinterpret_cast<const char*>(u8"\U00020BB7.csv"), "x");
        folder.dir.write("taken.csv", "x");
        messages.seen.clear();
        int answered = 0;
        testsupport::answerFileDialogs({QString::fromUtf16(u"\U00020BB7.csv"), "taken.csv"}, &answered);
        FileChooserRequest request;
        request.kind = kind;
        request.title = "ファイルの選択";
        request.filters = {TextFormatFilter()};
        request.folder = folder.dir.path();
        std::string chosen;
        EXPECT_TRUE(ChooseFile(nullptr, request, chosen));
        EXPECT_EQ(chosen, folder.dir.path() + "/taken.csv");
        EXPECT_EQ(answered, 2);
        ASSERT_EQ(messages.seen.size(), 1u);
        EXPECT_EQ(messages.seen[0].text, apptest::Cp("選択されたファイルの名前には、使用できない文字が含まれています。\n"
                                                     "別の名前のファイルを選択して下さい。"));
    }
}

// The ways a writer takes a file dialog to another folder: the side pane,
// the name box typed and Enter, and a double-click on a folder of the list
// (here after going up from the start).
enum class Move { SidePane, NameBox, DoubleClick };

QTreeView* FileList(QFileDialog* d) { return d->findChild<QTreeView*>(QStringLiteral("treeView")); }

// Waits until the dialog lists `rows` rows of `folder`, then for what the
// list does with them.
bool Shows(QFileDialog* d, const QString& folder, int rows)
{
    QTreeView* tree = FileList(d);
    const bool shown = tree && testsupport::waitFor(
                                   [&] {
                                       return tree->rootIndex().data(QFileSystemModel::FilePathRole).toString() == folder &&
                                              tree->model()->rowCount(tree->rootIndex()) == rows;
                                   });
    testsupport::pumpEvents(50);
    testsupport::processEvents();
    return shown;
}

void DoubleClickRow(QTreeView* tree, const QString& name)
{
    QAbstractItemModel* model = tree->model();
    for (int r = 0; r < model->rowCount(tree->rootIndex()); ++r) {
        const QModelIndex i = model->index(r, 0, tree->rootIndex());
        if (i.data().toString() != name) continue;
        tree->scrollTo(i);
        // Qt's test double-click is the second press alone.
        const QPoint at = tree->visualRect(i).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
        return;
    }
    ADD_FAILURE() << "no row " << name.toStdString();
}

bool MoveTo(QFileDialog* d, Move move, const QString& folder)
{
    switch (move) {
    case Move::SidePane: {
        d->setSidebarUrls({QUrl::fromLocalFile(folder)});
        auto* pane = d->findChild<QListView*>(QStringLiteral("sidebar"));
        if (!pane) return false;
        QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, pane->visualRect(pane->model()->index(0, 0)).center());
        return true;
    }
    case Move::NameBox: {
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) return false;
        edit->setFocus();
        edit->clear();
        // Latin letters from the keyboard, Japanese from the input method;
        // the closing "/" has the box offer the folder's files.
        for (const QChar ch : folder + QLatin1Char('/')) {
            if (ch.unicode() < 0x80) {
                QTest::keyClick(edit, char(ch.unicode()));
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(ch));
                QApplication::sendEvent(edit, &commit);
            }
        }
        // The writer reads what the box offers before pressing Enter.
        testsupport::pumpEvents(200);
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    }
    case Move::DoubleClick: {
        auto* up = d->findChild<QToolButton*>(QStringLiteral("toParentButton"));
        if (!up) return false;
        QTest::mouseClick(up, Qt::LeftButton);
        const QFileInfo target(folder);
        if (!testsupport::waitFor([&] {
                QTreeView* tree = FileList(d);
                return tree->rootIndex().data(QFileSystemModel::FilePathRole).toString() == target.absolutePath() &&
                       tree->model()->rowCount(tree->rootIndex()) > 0;
            }))
            return false;
        testsupport::processEvents();
        DoubleClickRow(FileList(d), target.fileName());
        return true;
    }
    }
    return false;
}

// The texts of the dialog's file list that it paints cut (the heading
// included), as "column: text".
std::vector<std::string> CutTexts(QFileDialog* d)
{
    std::vector<std::string> cut;
    QTreeView* tree = FileList(d);
    QAbstractItemModel* model = tree->model();
    for (int c = 0; c < model->columnCount(tree->rootIndex()); ++c) {
        if (tree->isColumnHidden(c)) continue;
        const std::string heading = model->headerData(c, Qt::Horizontal).toString().toStdString();
        if (tree->columnWidth(c) < tree->header()->sectionSizeHint(c)) cut.push_back(heading);
        for (int r = 0; r < model->rowCount(tree->rootIndex()); ++r) {
            const QModelIndex i = model->index(r, c, tree->rootIndex());
            if (!testsupport::cellTextWhole(tree, i)) cut.push_back(heading + ": " + i.data().toString().toStdString());
        }
    }
    return cut;
}

// Drags the right edge of the column's heading by dx, as the writer does;
// the column's width afterwards.
int WidenByHand(QTreeView* tree, int column, int dx)
{
    QHeaderView* header = tree->header();
    const int edge = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(header->viewport(), QPoint(edge + dx / 2, y));
    QTest::mouseMove(header->viewport(), QPoint(edge + dx, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + dx, y));
    return tree->columnWidth(column);
}

// Qt's file dialog as the export and the import open it in the empty
// exchange folder: whichever way the writer goes from there to a folder
// with files, every text of the list is whole, the rows out of sight too;
// a column he then widens by hand keeps its width in the next folder.
TEST_F(ExportDlgTest, FileDialogColumnsFitEveryFolderTheWriterGoesTo)
{
    ASSERT_TRUE(ui::InstallQtTranslation());
    QtFileDialogs qtDialogs;
    // More files than the list shows at once; the widest name sorts last.
    for (int i = 0; i < 40; ++i)
        folder.dir.write(reinterpret_cast<const char*>(u8"句帳/名句の書出") + std::to_string(i) + ".csv", "x");
    for (const char8_t* name : {u8"句帳/控え.txt", u8"句帳/吟行の写真.png", u8"句帳/句会/a.txt",
                                u8"句帳/名句の書出99_黄落や行き暮れて見る鳥の空の吟行句稿.csv"})
        folder.dir.write(reinterpret_cast<const char*>(name), std::string(1500, 'x'));
    const int booksRows = 43;  // 句会 and the text files; the picture is left out by the filter
    const QString books = QString::fromStdString(folder.dir.file(reinterpret_cast<const char*>(u8"句帳")));
    const QString meeting = books + QStringLiteral(u"/句会");
    const int dx = 80;

    const struct {
        const char* dialog;
        Move move;
    } cases[] = {
        {"export", Move::SidePane}, {"export", Move::NameBox}, {"export", Move::DoubleClick},
        {"import", Move::SidePane}, {"import", Move::NameBox}, {"import", Move::DoubleClick},
    };
    for (const auto& c : cases) {
        const bool exporting = std::string(c.dialog) == "export";
        SCOPED_TRACE(std::string(c.dialog) + " " + std::to_string(int(c.move)));
        std::vector<std::string> cut;
        bool moved = false, entered = false, horizontal = true;
        std::vector<std::string> inSight;
        int before = 0, widened = 0, kept = 0;
        testsupport::onNextModal<QFileDialog>([&](QFileDialog* d) {
            const QString start = qFromCp932(GetSettingText(kSetExchangeFolder));
            moved = Shows(d, start, 0) && MoveTo(d, c.move, books) && Shows(d, books, booksRows);
            if (moved) {
                cut = CutTexts(d);
                inSight = testsupport::textsCutInSight(FileList(d));
                horizontal = FileList(d)->horizontalScrollBar()->isVisible();
                if (c.move == Move::SidePane) testsupport::saveGrab(d, std::string(c.dialog) + "_file_dialog_moved");
                QTreeView* tree = FileList(d);
                before = tree->columnWidth(2);
                widened = WidenByHand(tree, 2, dx);
                DoubleClickRow(tree, QStringLiteral(u"句会"));
                entered = Shows(d, meeting, 1);
                kept = tree->columnWidth(2);
            }
            d->reject();
        });
        ChooseFileOf(exporting);
        ASSERT_TRUE(moved);
        EXPECT_EQ(cut, std::vector<std::string>{});
        EXPECT_EQ(inSight, std::vector<std::string>{});
        EXPECT_FALSE(horizontal);
        EXPECT_EQ(widened, before + dx);
        EXPECT_TRUE(entered);
        EXPECT_EQ(kept, widened) << "the width given by hand";
    }
}

// The import's open dialog for text in a folder that holds one text file
// among pictures: the writer turns the filter from テキスト形式 to
// 全ファイル(*.*), which brings rows enough for the vertical scroll bar,
// and reads every text of the rows in sight whole, the dates to their
// minutes, with no horizontal scroll bar.
TEST_F(ExportDlgTest, ImportFileDialogKeepsEveryColumnWholeAfterTheFilterChange)
{
    ASSERT_TRUE(ui::InstallQtTranslation());
    QtFileDialogs qtDialogs;
    WriteInExchange(dlgtest::Utf8("/句帳.csv"));
    for (int i = 0; i < 40; ++i) WriteInExchange(dlgtest::Utf8("/吟行の写真") + std::to_string(i) + ".png");
    bool listed = false, vertical = false, horizontal = true;
    std::vector<std::string> cut;
    testsupport::onNextModal<QFileDialog>([&](QFileDialog* d) {
        QTreeView* tree = FileList(d);
        auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_TRUE(tree && combo);
        const QString start = qFromCp932(GetSettingText(kSetExchangeFolder));
        listed = Shows(d, start, 1);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
        listed = listed && combo->currentIndex() == 1 && Shows(d, start, 41);
        vertical = tree->verticalScrollBar()->isVisible();
        horizontal = tree->horizontalScrollBar()->isVisible();
        cut = testsupport::textsCutInSight(tree);
        testsupport::saveGrab(d, "import_file_dialog_all_files");
        d->reject();
    });
    ChooseFileOf(false);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(vertical) << "the rows need the vertical bar";
    EXPECT_FALSE(horizontal);
    EXPECT_EQ(cut, std::vector<std::string>{});
}

// The import's open dialog, narrowed by the writer, in a folder of text
// files and a picture with a long name: the filter turned to 全ファイル
// widens the dialog by just what its columns need, the vertical scroll
// bar's width only where the rows need the bar and it has not shown yet:
// the columns end at the list's right edge.
TEST_F(ExportDlgTest, FileDialogGrowsByWhatItsColumnsNeed)
{
    ASSERT_TRUE(ui::InstallQtTranslation());
    QtFileDialogs qtDialogs;
    WriteInExchange(dlgtest::Utf8("/黄落や行き暮れて見る鳥の空の吟行の写真.png"));
    int written = 0;
    for (const int texts : {1, 30}) {
        SCOPED_TRACE(texts);
        for (; written < texts; ++written)
            WriteInExchange(dlgtest::Utf8("/句帳") + std::to_string(written) + ".csv");
        bool listed = false, capped = true, horizontal = true, vertical = false;
        int columns = 0, view = 0;
        testsupport::onNextModal<QFileDialog>([&](QFileDialog* d) {
            QTreeView* tree = FileList(d);
            auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            const QString start = qFromCp932(GetSettingText(kSetExchangeFolder));
            d->resize(560, d->height());
            listed = tree && combo && Shows(d, start, texts);
            if (listed) {
                combo->setFocus();
                QTest::keyClick(combo, Qt::Key_Down);
                listed = Shows(d, start, texts + 1);
                capped = d->width() >= d->screen()->availableGeometry().width();
                horizontal = tree->horizontalScrollBar()->isVisible();
                vertical = tree->verticalScrollBar()->isVisible();
                for (int c = 0; c < tree->header()->count(); ++c) columns += tree->columnWidth(c);
                view = tree->viewport()->width();
            }
            d->reject();
        });
        ChooseFileOf(false);
        ASSERT_TRUE(listed);
        ASSERT_FALSE(capped) << "the screen leaves room to grow";
        EXPECT_EQ(vertical, texts == 30);
        EXPECT_FALSE(horizontal);
        EXPECT_EQ(columns, view) << "the columns end at the list's right edge";
    }
}

// The export's save dialog in the empty exchange folder: the writer makes
// a folder with the dialog's button and keeps the name it offers (Enter);
// the new row is whole as soon as it shows, before the watcher of the
// folder reports the change.
TEST_F(ExportDlgTest, FileDialogColumnsFitAFolderMadeInIt)
{
    ASSERT_TRUE(ui::InstallQtTranslation());
    QtFileDialogs qtDialogs;
    bool made = false;
    std::vector<std::string> cut;
    testsupport::onNextModal<QFileDialog>([&](QFileDialog* d) {
        const QString start = qFromCp932(GetSettingText(kSetExchangeFolder));
        auto* button = d->findChild<QToolButton*>(QStringLiteral("newFolderButton"));
        QTreeView* tree = FileList(d);
        if (!Shows(d, start, 0) || !button) return d->reject();
        QTest::mouseClick(button, Qt::LeftButton);
        // The name offered is open for editing in the list.
        QWidget* editor = QApplication::focusWidget();
        if (qobject_cast<QLineEdit*>(editor) && editor->parentWidget() == tree->viewport()) {
            QTest::keyClick(editor, Qt::Key_Return);
            // The queued calls only: what the folder's watcher brings comes
            // through the event loop, later.
            QCoreApplication::sendPostedEvents();
            QAbstractItemModel* model = tree->model();
            made = model->rowCount(tree->rootIndex()) == 1 && QApplication::focusWidget() != editor;
            for (int c = 0; made && c < model->columnCount(tree->rootIndex()); ++c) {
                const QModelIndex cell = model->index(0, c, tree->rootIndex());
                if (!testsupport::cellTextWhole(tree, cell) ||
                    tree->header()->sectionViewportPosition(c) + tree->columnWidth(c) > tree->viewport()->width())
                    cut.push_back(cell.data().toString().toStdString());
            }
            testsupport::saveGrab(d, "export_file_dialog_new_folder");
        }
        d->reject();
    });
    ChooseFileOf(true);
    ASSERT_TRUE(made);
    EXPECT_EQ(cut, std::vector<std::string>{});
}

// The import's open dialog shows a text file of one byte; meanwhile another
// program saves a larger one in its place, through a hidden file renamed
// over it: the list shows the new size whole.
TEST_F(ExportDlgTest, FileDialogColumnsFitAFileReplacedMeanwhile)
{
    ASSERT_TRUE(ui::InstallQtTranslation());
    QtFileDialogs qtDialogs;
    const std::string exchange = dlgtest::Utf8(GetSettingText(kSetExchangeFolder));
    const std::string csv = exchange + dlgtest::Utf8("/句帳.csv");
    WriteInExchange(dlgtest::Utf8("/句帳.csv"));
    bool replaced = false;
    QString size;
    std::vector<std::string> cut;
    testsupport::onNextModal<QFileDialog>([&](QFileDialog* d) {
        const QString start = qFromCp932(GetSettingText(kSetExchangeFolder));
        if (Shows(d, start, 1)) {
            QTreeView* tree = FileList(d);
            const QModelIndex sizeCell = tree->model()->index(0, 1, tree->rootIndex());
            const QString before = sizeCell.data().toString();
            const std::string hidden = exchange + "/.~save.tmp";
            {
                std::ofstream out(hidden, std::ios::binary);
                out << std::string(1048000, 'x');
            }
            replaced = std::rename(hidden.c_str(), csv.c_str()) == 0 &&
                       testsupport::waitFor([&] { return sizeCell.data().toString() != before; });
            // The watcher's listing ends a moment after the new size came.
            (void)testsupport::waitFor([&] { return testsupport::textsCutInSight(tree).empty(); });
            size = sizeCell.data().toString();
            cut = testsupport::textsCutInSight(tree);
        }
        d->reject();
    });
    ChooseFileOf(false);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(size.toStdString(), "1,023.4 KB");
    EXPECT_EQ(cut, std::vector<std::string>{});
}

// In the import's open dialog, a file of the programs' own kinds is typed
// as the first filter that takes it names it, whichever filter is chosen,
// and where none of them takes it (全ファイル(*.*) names no kind) by the
// programs' name of its kind, as in every dialog of the programs; a
// suffix in capitals or mixed case names the same kind. A folder, a
// picture and a file without a dot keep the system's names.
TEST_F(ExportDlgTest, FileDialogTypesOwnKindsByTheirFilters)
{
    ASSERT_TRUE(ui::InstallQtTranslation());
    QtFileDialogs qtDialogs;
    for (const char* name :
         {"/句帳.csv", "/句帳の控え.TXT", "/名句の手帖.kt", "/旧い手帖.KT", "/旅の手帖.Kt", "/秋の句集.pld", "/吟行.png",
          "/メモ", "/古い.csv/.keep"})
        WriteInExchange(dlgtest::Utf8(name));
    const struct {
        int format;
        int filter;  // the one chosen in the dialog
        int rows;
        std::map<std::string, const char*> types;  // null: the system's name
    } cases[] = {
        // All but the .kt files and the .pld of the first case are guards.
        {1, 1, 9,
         {{"句帳.csv", "テキスト形式"}, {"句帳の控え.TXT", "テキスト形式"}, {"名句の手帖.kt", "Kestrin形式"},
          {"旧い手帖.KT", "Kestrin形式"}, {"旅の手帖.Kt", "Kestrin形式"}, {"秋の句集.pld", "俳句集ファイル"},
          {"吟行.png", nullptr}, {"メモ", nullptr}, {"古い.csv", nullptr}}},
        {0, 0, 4,
         {{"名句の手帖.kt", "Kestrin形式"}, {"旧い手帖.KT", "Kestrin形式"}, {"旅の手帖.Kt", "Kestrin形式"},
          {"古い.csv", nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        bool listed = false;
        std::map<QString, testsupport::FileDialogType> types;
        testsupport::onNextModal<QFileDialog>([&](QFileDialog* d) {
            d->selectNameFilter(d->nameFilters().value(c.filter));
            listed = testsupport::fileDialogTypes(d, c.rows, types);
            d->reject();
        });
        ChooseFileOf(false, c.format);
        ASSERT_TRUE(listed) << types.size();
        for (const auto& [name, type] : c.types) {
            SCOPED_TRACE(dlgtest::Utf8(name));
            const auto row = types.find(qFromCp932(name));
            ASSERT_NE(row, types.end());
            EXPECT_EQ(row->second.shown.toStdString(),
                      (type ? qFromCp932(type) : row->second.system).toStdString());
        }
        EXPECT_NE(types[qFromCp932("吟行.png")].shown, qFromCp932("テキスト形式"));
    }
}

TEST_F(ExportDlgTest, ExtensionRules)
{
    const struct {
        int format;
        const char* path;
        const char* settled;  // null: refused
    } cases[] = {
        {1, "/x/句帳", "/x/句帳.csv"},       {1, "/x/句帳.txt", "/x/句帳.txt"}, {1, "/x/a.b/句帳", "/x/a.b/句帳.csv"},
        {1, "/x/句帳.kt", nullptr},          {1, "/x/句帳.KT", nullptr},        {0, "/x/句帳", "/x/句帳.kt"},
        {0, "/x/句帳.Kt", "/x/句帳.Kt"},     {0, "/x/句帳.csv", nullptr},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        const std::string refusal = SettleExportExtension(c.format, path);
        if (c.settled) {
            EXPECT_EQ(refusal, "") << c.path;
            EXPECT_EQ(path, c.settled);
        } else {
            EXPECT_EQ(refusal.substr(0, 30), std::string("指定された書出ファイル名は「Kestrin形式」のファイル").substr(0, 30))
                << c.path;
            EXPECT_EQ(path, c.path) << "left as it was";
        }
    }
}

TEST_F(ExportDlgTest, FailureReasons)
{
    EXPECT_STREQ(ExportFailureReason(1, -25003), "書出元のファイルロードに失敗");
    EXPECT_STREQ(ExportFailureReason(1, -10004), "書出元データの内容取得に失敗");
    EXPECT_STREQ(ExportFailureReason(1, -30001), "書出元データの投句情報内容取得に失敗");
    EXPECT_STREQ(ExportFailureReason(1, -2), "書出先のフォルダ作成に失敗");
    EXPECT_STREQ(ExportFailureReason(0, -2), "俳句データファイルパス取得に失敗");
    EXPECT_STREQ(ExportFailureReason(0, -998), "指定フォルダ番号に対応する表示位置がない");
    EXPECT_STREQ(ExportFailureReason(1, -7), "");
}

TEST_F(ExportDlgTest, StartsFromTheSettingsAndTheFormatRulesTheItems)
{
    const int32_t stored[] = {1, 0, 1, 0};  // 作者 and 詠んだ日 off, the rest not stored
    SetItemList('D', stored, 4);
    SetSettingInt(kSetExportFileType, 0);
    CExportDlg d;
    d.Prepare(0);
    d.OnInitDialog();
    EXPECT_EQ(d.windowTitle(), qFromCp932(GetSettingText(kSetTitle)) + qFromCp932(" - 俳句帳書出設定"));
    EXPECT_EQ(d.Title(), Cp("名句の手帖"));
    EXPECT_EQ(d.Format(), 0);
    EXPECT_EQ(d.Derived(), 1);
    const int expected[kExportItemCount] = {1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < kExportItemCount; ++i) EXPECT_EQ(d.Check(i), expected[i]) << i;
    EXPECT_FALSE(d.CheckBox(0)->isEnabled());
    EXPECT_FALSE(d.CheckBox(5)->isEnabled()) << "own format";
    EXPECT_FALSE(d.DerivedRadio(0)->isEnabled());
    EXPECT_FALSE(d.OkButton()->isEnabled()) << "no file yet";
    d.SetFormat(1);
    EXPECT_TRUE(d.CheckBox(5)->isEnabled());
    EXPECT_TRUE(d.DerivedRadio(0)->isEnabled());
    EXPECT_FALSE(d.CheckBox(0)->isEnabled());
    d.SetFileName("  ");
    EXPECT_FALSE(d.OkButton()->isEnabled());
    d.SetFileName("a");
    EXPECT_TRUE(d.OkButton()->isEnabled());
}

TEST_F(ExportDlgTest, ChoosingTheFileAndExportingAsText)
{
    CExportDlg d;
    d.Prepare(0);
    d.OnInitDialog();
    d.SetFormat(1);
    const std::string exchange = GetSettingText(kSetExchangeFolder);
    files.answers = {exchange + "/" + Cp("手帖")};
    d.OnChooseFile();
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].kind, kChooseSave);
    EXPECT_EQ(files.requests[0].title, "保存ファイルの選択");
    EXPECT_EQ(files.requests[0].folder, exchange);
    EXPECT_TRUE(pfs::isDir(exchange.c_str())) << "the exchange folder is made";
    EXPECT_EQ(files.requests[0].proposed, Cp("名句の手帖"));
    ASSERT_EQ(files.requests[0].filters.size(), 1u);
    EXPECT_EQ(files.requests[0].filters[0].patterns, "*.csv;*.txt");

    d.SetCheck(1, 0);      // 作者 off
    d.SetDerived(0);
    messages.answers = {1};  // はい to the export
    d.OnOK();
    const std::string path = exchange + "/" + Cp("手帖") + ".csv";
    EXPECT_EQ(Shown(), (std::vector<std::string>{"俳句帳の書出を行います。\nよろしいですか？", "俳句帳の書出に成功しました。"}));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const std::string text = testsupport::readFile(dlgtest::Utf8(path));
    std::string heading = "\"俳句\",\"季節\",\"詠んだ日\",\"場所\",\"対象\",\"メモ\"";
    const char* const positions[10] = {"句会", "投句１", "投句２", "投句３", "投句４",
                                       "投句５", "投句６", "投句７", "投句８", "投句９"};
    for (const char* p : positions) {
        for (const char* f : {"名称", "投句日", "掲載日", "評価", "備考"}) heading += std::string(",\"") + p + "：" + f + "\"";
    }
    EXPECT_EQ(text.substr(0, text.find("\r\n")), heading);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 2) << "two haiku without the derived one";
    EXPECT_EQ(GetSettingInt(kSetExportFileType), 1);
    EXPECT_EQ(std::string(GetSettingText(kSetExportFileName)), path);
    EXPECT_EQ(GetSettingInt(kSetExportDerived), 0);
    int32_t items[kSettingItemListRoom] = {};
    ASSERT_EQ(GetItemList('D', items), kExportItemCount);
    EXPECT_EQ(items[1], 0);
    EXPECT_EQ(items[2], 1);

    // Again into the same file: the overwrite question, declined.
    CExportDlg again;
    again.Prepare(0);
    again.OnInitDialog();
    EXPECT_EQ(again.Format(), 1) << "the stored format";
    again.SetFileName(path);
    messages.seen.clear();
    messages.answers = {2};
    again.OnOK();
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].text, "指定された書出ファイル名は既に存在します。\n\n「" + path + "」\n\n上書きしてよろしいですか？");
    EXPECT_EQ(again.result(), 0) << "the dialog stays";
}

TEST_F(ExportDlgTest, RefusalsLeaveTheDialogOpen)
{
    CExportDlg d;
    d.Prepare(0);
    d.OnInitDialog();
    d.SetFormat(-1);
    d.OnChooseFile();
    d.OnOK();
    d.SetFormat(1);
    d.OnOK();
    d.SetFileName(GetSettingText(kSetExchangeFolder) + std::string("/x.KT"));
    d.OnOK();
    d.SetFileName(GetSettingText(kSetExchangeFolder) + std::string("/x"));
    d.SetCheck(7, 0);  // 名称 off, 評価 still on
    d.OnOK();
    EXPECT_EQ(Shown(), (std::vector<std::string>{
                           "書出ファイル形式が選択されていません。",
                           "書出ファイル形式が選択されていません。",
                           "書出ファイル名が設定されていません。",
                           "指定された書出ファイル名は「Kestrin形式」のファイルです。\n書出ファイル形式と、書出ファイルの形式を同じにしてください。",
                           "必須項目（「名称」）が出力対象に設定されていません。",
                       }));
    EXPECT_TRUE(files.requests.empty());
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(GetSettingInt(kSetExportFileType), 0) << "nothing stored";
}

TEST_F(ExportDlgTest, ACancelledSaveQuestionEndsTheExport)
{
    frame.saveResult = 8;
    EXPECT_EQ(CExportDlg::Run(nullptr, 0), 2);
    EXPECT_EQ(Shown(), std::vector<std::string>{"俳句帳の書出を中止しました。"});
    frame.saveResult = 3;
    messages.seen.clear();
    EXPECT_EQ(CExportDlg::Run(nullptr, 0), 2);
    EXPECT_TRUE(messages.seen.empty());
    ASSERT_EQ(frame.saves.size(), 2u);
    EXPECT_EQ(frame.saves[0], std::make_pair(1, 2));
}

// The file-name field of the export and the import takes a pasted path
// whole or not at all: a line break ends the insertion, with a beep, and
// the path still names its file; a path whose part before its first line
// break holds a character the field cannot keep (one CP932 lacks, a
// control character) inserts nothing, with the beep, rather than naming
// the file beside it.
TEST_F(ExportDlgTest, TheFileFieldTakesAPastedPathWholeOrNotAtAll)
{
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.path()) + QStringLiteral("/");
    for (const QString& name : {QStringLiteral(u"a.csv"), QStringLiteral(u"a😀.csv"), QStringLiteral(u"a\x01.csv")})
        dir.write(name.toStdString(), "x");
    const QString plain = folder + QStringLiteral("a.csv");
    const struct Case {
        const char* what;
        QString paste, field;
    } kCases[] = {
        {"LF", plain + QStringLiteral("\n"), plain},
        {"CR LF", plain + QStringLiteral("\r\n"), plain},
        {"a character CP932 lacks after the line break", plain + QStringLiteral(u"\n😀"), plain},
        {"a character CP932 lacks", folder + QStringLiteral(u"a😀.csv"), {}},
        {"a control character", folder + QStringLiteral(u"a\x01.csv"), {}},
        {"a character CP932 lacks before a line break", folder + QStringLiteral(u"a😀.csv\n"), {}},
    };
    CExportDlg exporting;
    exporting.Prepare(0);
    exporting.OnInitDialog();
    CImportDlg importing;
    importing.OnInitDialog();
    const struct Dialog {
        const char* name;
        QDialog* d;
        std::function<std::string()> file;
    } kDialogs[] = {
        {"export", &exporting, [&] { return exporting.FileName(); }},
        {"import", &importing, [&] { return importing.FileName(); }},
    };
    for (const Dialog& dialog : kDialogs) {
        showAt(dialog.d, dialog.d->width(), dialog.d->height());
        QLineEdit* line = dialog.d->findChild<CColorEdit*>(QStringLiteral("file"))->LineEdit();
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(dialog.name) + ", " + c.what);
            line->setText(QString());
            QApplication::clipboard()->setText(c.paste);
            const int beeps = InputBeepCount();
            QAction* paste = testsupport::contextMenuAction(line, QKeySequence::Paste);
            ASSERT_NE(paste, nullptr);
            paste->trigger();
            testsupport::closePopups();
            EXPECT_EQ(line->text(), c.field);
            EXPECT_EQ(InputBeepCount() - beeps, 1);
            if (!c.field.isEmpty()) {
                EXPECT_TRUE(pfs::isFile(dialog.file().c_str()));
            }
        }
        dialog.d->hide();
    }
    EXPECT_TRUE(files.requests.empty());
}

TEST_F(ExportDlgTest, ClickingIntoTheFileFieldOpensTheFileDialog)
{
    CExportDlg d;
    d.Prepare(0);
    d.OnInitDialog();
    showAt(&d, d.width(), d.height());
    files.answers = {"/tmp/" + Cp("句帳.kt")};
    QTest::mouseClick(d.findChild<CColorEdit*>(QStringLiteral("file"))->EditWidget(), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(d.FileName(), "/tmp/" + Cp("句帳.kt"));
    EXPECT_NE(QApplication::focusWidget(), d.findChild<CColorEdit*>(QStringLiteral("file"))->EditWidget());
    d.SetFormat(1);
    // The disabled haiku check carries no caption; its static is drawn enabled.
    auto* haikuCaption = d.findChild<QLabel*>(QStringLiteral("haikuCaption"));
    ASSERT_NE(haikuCaption, nullptr);
    const QString caption = QString::fromUtf16(u"俳句(必須)");
    EXPECT_EQ(haikuCaption->text(), caption);
    EXPECT_TRUE(haikuCaption->isEnabled());
    for (QCheckBox* check : d.findChildren<QCheckBox*>()) EXPECT_NE(check->text(), caption);
    EXPECT_FALSE(testsupport::saveGrab(&d, "exportdlg").empty());
}

}  // namespace
