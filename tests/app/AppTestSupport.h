// Shared pieces of the Kestrin suites: a temporary program folder made the
// current folder (as the program runs in it), a fixture notebook of real
// haiku, and a message sink that records every message and answers by
// script.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "base/core/DateTime.h"
#include "childdlg/msgdlg.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "data/VersionFile.h"
#include "data/sd_sakusya.h"
#include "platform/text/Cp932.h"
#include "support/TempDir.h"

namespace apptest {

// Records every message; answers with the queued button indexes (0 left,
// 1 middle, 2 right), 2 once the queue is empty.
class ScriptedSink : public MsgSink {
public:
    ScriptedSink() { previous_ = SetMessageSink(this); }
    ~ScriptedSink() override { SetMessageSink(previous_); }
    int Answer(const MsgRequest& request) override
    {
        seen.push_back(request);
        if (answers.empty()) return 2;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    // The texts shown, as UTF-8.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const MsgRequest& r : seen) out.push_back(cp932::toUtf8Lossy(r.text));
        return out;
    }
    std::string LastText() const { return seen.empty() ? "" : cp932::toUtf8Lossy(seen.back().text); }

    std::vector<MsgRequest> seen;
    std::deque<int> answers;

private:
    MsgSink* previous_ = nullptr;
};

// A temporary program folder, the current folder while it lives, with
// "version.dat" (unless told otherwise) and the settings loaded.
class ProgramFolder {
public:
    explicit ProgramFolder(bool withVersion = true, bool withData = true)
    {
        EXPECT_NE(getcwd(old_, sizeof old_), nullptr);
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
        if (withVersion) {
            EXPECT_EQ(MakeVersionFile("version.dat", 1, 0, 0, kStageRelease, 0), 0);
        }
        if (withData) dir.write("Data/.keep", "");
        InitSettings();
    }
    ~ProgramFolder() { EXPECT_EQ(chdir(old_), 0); }

    std::string Path(const std::string& name) const { return dir.file(name); }

    testsupport::TempDir dir;

private:
    char old_[4096];
};

// One haiku of a fixture notebook (CP932 texts, as every narrow literal).
struct FixtureHaiku {
    const char* text;
    int season;
    const char* author;
    int year, month, day;
    const char* place;
    const char* subject;
    const char* memo;
    bool derived;  // lies behind the previous haiku as its revision
    const char* gathering;   // entry 0 name, or null
    const char* evaluation;  // entry 0 evaluation
    const char* submission;  // entry 1 name, or null
    const char* submissionEvaluation;
};

inline const std::vector<FixtureHaiku>& ClassicHaiku()
{
    static const std::vector<FixtureHaiku> list = {
        {"古池や蛙飛びこむ水の音", 1, "松尾芭蕉", 1686, 3, 20, "江戸深川", "古池", "芭蕉庵にて。蕉風開眼の句とされる。", false, "蛙合", "第一番", nullptr, nullptr},
        {"山寺や石にしみつく蝉の声", 2, "松尾芭蕉", 1689, 7, 13, "立石寺", "蝉", "初案。", false, nullptr, nullptr, nullptr, nullptr},
        {"閑さや岩にしみ入る蝉の声", 2, "松尾芭蕉", 1689, 7, 13, "立石寺", "蝉", "『おくのほそ道』所収の形。", true, nullptr, nullptr, "おくのほそ道", "所収"},
        {"夏草や兵どもが夢の跡", 2, "松尾芭蕉", 1689, 6, 29, "平泉", "夏草", "", false, nullptr, nullptr, nullptr, nullptr},
        {"五月雨をあつめて早し最上川", 2, "松尾芭蕉", 1689, 7, 19, "大石田", "最上川", "", false, "大石田歌仙", "発句", nullptr, nullptr},
        {"荒海や佐渡によこたふ天河", 3, "松尾芭蕉", 1689, 8, 18, "出雲崎", "天の川", "", false, nullptr, nullptr, nullptr, nullptr},
        {"旅に病んで夢は枯野をかけ廻る", 4, "松尾芭蕉", 1694, 11, 24, "大坂", "枯野", "病中吟。\r\n最後の句。", false, nullptr, nullptr, nullptr, nullptr},
        {"菜の花や月は東に日は西に", 1, "与謝蕪村", 1774, 4, 23, "摂津", "菜の花", "", false, nullptr, nullptr, nullptr, nullptr},
        {"春の海終日のたりのたりかな", 1, "与謝蕪村", 1763, 3, 1, "須磨", "春の海", "", false, nullptr, nullptr, nullptr, nullptr},
        {"五月雨や大河を前に家二軒", 2, "与謝蕪村", 1777, 6, 1, "", "五月雨", "", false, nullptr, nullptr, nullptr, nullptr},
        {"柿くへば鐘が鳴るなり法隆寺", 3, "正岡子規", 1895, 10, 26, "奈良", "柿", "", false, nullptr, nullptr, "海南新聞", "掲載"},
        {"いくたびも雪の深さを尋ねけり", 4, "正岡子規", 1896, 12, 1, "根岸", "雪", "病床にて。", false, nullptr, nullptr, nullptr, nullptr},
        {"痩蛙まけるな一茶是に有", 1, "小林一茶", 1816, 4, 20, "竹の塚", "蛙", "", false, nullptr, nullptr, nullptr, nullptr},
        {"雪とけて村一ぱいの子ども哉", 1, "小林一茶", 1814, 3, 1, "柏原", "雪解", "", false, nullptr, nullptr, nullptr, nullptr},
        {"目出度さもちう位也おらが春", 0, "小林一茶", 1819, 1, 1, "柏原", "正月", "『おらが春』巻頭。", false, nullptr, nullptr, nullptr, nullptr},
        {"やれ打つな蠅が手をすり足をする", 2, "小林一茶", 1821, 6, 1, "", "蠅", "", false, nullptr, nullptr, nullptr, nullptr},
        {"遠山に日の当りたる枯野かな", 4, "高浜虚子", 1900, 11, 25, "松山", "枯野", "", false, "句会", "天", "ホトトギス", "巻頭"},
        {"去年今年貫く棒の如きもの", 0, "高浜虚子", 1950, 12, 20, "鎌倉", "去年今年", "", false, nullptr, nullptr, nullptr, nullptr},
        {"風鈴の音にほどける旅疲れ", 2, "山田花子", 2024, 7, 14, "鎌倉", "風鈴", "小町通りの店先で。", false, "鎌倉月例句会", "特選", "俳句朝日", "佳作"},
        {"桜散る川面に空の広さかな", 1, "山田花子", 2025, 4, 6, "目黒川", "桜", "", false, "花見句会", "入選", nullptr, nullptr},
    };
    return list;
}

// Test sources are compiled like the program: narrow literals are CP932.
inline std::string Cp(const char* text) { return text ? text : ""; }

// Writes notebook `number` named `name` in the data folder with the haiku
// and their search index, as the program leaves a notebook: every haiku
// indexed (ids from 0 in list order), a derived haiku linked behind its
// parent. The open notebook's store is left empty.
inline void MakeNotebook(int32_t number, const char* name, const std::vector<FixtureHaiku>& haiku)
{
    ASSERT_EQ(CreateNotebookFolder(number, Cp(name).c_str(), CDateTime(2024, 4, 1)), 1);
    CHaikuTable table;
    ASSERT_EQ(table.Create(), 1);
    int32_t parentRow = -1;
    for (const FixtureHaiku& h : haiku) {
        CHaikuRecord cursor(&table);
        cursor.Clear(0);
        ASSERT_EQ(cursor.SetField(kSetFieldText, Cp(h.text).c_str()), 0);
        ASSERT_EQ(cursor.SetField(kSetFieldSeason, &h.season), 0);
        ASSERT_EQ(cursor.SetField(kSetFieldAuthor, Cp(h.author).c_str()), 0);
        const CDateTime date(h.year, h.month, h.day);
        ASSERT_EQ(cursor.SetField(kSetFieldDate, &date), 0);
        ASSERT_EQ(cursor.SetField(kSetFieldPlace, Cp(h.place).c_str()), 0);
        ASSERT_EQ(cursor.SetField(kSetFieldSubject, Cp(h.subject).c_str()), 0);
        ASSERT_EQ(cursor.SetField(kSetFieldMemo, Cp(h.memo).c_str()), 0);
        const std::string gathering = Cp(h.gathering), evaluation = Cp(h.evaluation);
        const std::string submission = Cp(h.submission), subEval = Cp(h.submissionEvaluation);
        if (h.gathering || h.submission) {
            SubEntryInput e;
            e.submitted = CDateTime(h.year, h.month, h.day);
            e.name = gathering.c_str();
            e.evaluation = evaluation.c_str();
            ASSERT_EQ(cursor.AddSubEntry(e), 0);
        }
        if (h.submission) {
            SubEntryInput e;
            e.submitted = CDateTime(h.year, h.month, h.day + 1 <= 28 ? h.day + 1 : h.day);
            e.published = CDateTime(h.year, h.month == 12 ? 12 : h.month + 1, 1);
            e.name = submission.c_str();
            e.evaluation = subEval.c_str();
            ASSERT_EQ(cursor.AddSubEntry(e), 0);
        }
        int32_t row = -1;
        ASSERT_EQ(cursor.Write(kWriteAppend, &row), 0);
        // A derived haiku without its parent's id yet: the index update
        // links it to the haiku above it.
        if (h.derived && parentRow >= 0) {
            ASSERT_EQ(table.SetRowInt(row, kHaikuParentId, -1), 0);
        } else {
            parentRow = row;
        }
    }
    SetSettingInt(kSetCurrentNotebook, number);
    ASSERT_EQ(table.Save(GetSettingText(kSetNotebookHaikuFile)), 0);
    // Indexed through the program's own update, then saved with the index.
    ASSERT_EQ(SD_honbun_load(), 0);
    ASSERT_EQ(ResetSearchIndex(), 0);
    ASSERT_EQ(UpdateSearchIndex(), 0);
    ASSERT_EQ(SD_honbun_save(), 0);
    ASSERT_EQ(SaveSearchIndex(GetSettingText(kSetNotebookIndexFolder)), 0);
    SD_honbun_table()->Create();
    SD_honbun_clearall();
    SD_honbun_setchanged(0);
    ResetSearchIndex();
}

// Leaves the current notebook (in the current program folder) as an import
// leaves it: every haiku new, the re-index mark in the file, no index yet.
// `count`, when given, gets the number of its haiku.
inline void LeaveAsImported(int32_t* count = nullptr)
{
    CHaikuTable t;
    ASSERT_EQ(t.Load(GetSettingText(kSetNotebookHaikuFile)), 0);
    if (count) *count = t.Count();
    t.SetStatus(kStatusIndexed, kStatusNew);
    ASSERT_EQ(t.SetReindexMark(), 0);
    ASSERT_EQ(t.Save(GetSettingText(kSetNotebookHaikuFile)), 0);
    char index[32];
    std::snprintf(index, sizeof index, "Data/%05d/index", static_cast<int>(GetSettingInt(kSetCurrentNotebook)));
    std::filesystem::remove_all(index);
    std::filesystem::create_directories(index);
}

// A program folder whose notebook 0 holds the classic haiku, open as the
// program opens it (haiku and authors loaded); emptied again at the end.
class OpenClassicNotebook {
public:
    OpenClassicNotebook()
    {
        MakeNotebook(0, "名句の手帖", ClassicHaiku());
        SetSettingInt(kSetCurrentNotebook, 0);
        EXPECT_EQ(SD_honbun_load(), 0);
        EXPECT_EQ(SD_sakusya_load(), 0);
        SetSettingInt(kSetSystemNotebook, 0);
    }
    ~OpenClassicNotebook()
    {
        SD_honbun_table()->Create();
        SD_honbun_clearall();
        SD_honbun_setchanged(0);
        SD_sakusya_empty();
    }

    ProgramFolder folder;
};

// diff -r of two folders: empty when equal.
inline std::string DiffFolders(const std::string& a, const std::string& b)
{
    const std::string cmd = "diff -r '" + a + "' '" + b + "' 2>&1";
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    return out;
}

}  // namespace apptest
