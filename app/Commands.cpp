/*
 * Keeps the main window's commands and menus as constant tables and hands out pointers into them.
 * A menu entry for a command carries just its id; FindCommand supplies the text and prompt from
 * kCommands, and SplitPrompt cuts that prompt in two. Sub-menus have their own text and point to
 * another table. The arrays travel without a length, so a reader must stop at the end mark, which
 * differs by kind: id -1 for entries, a null title for the menu bar, 0 for the tool bar. The
 * tables live as long as the program, and callers free nothing.
 */
#include "app/Commands.h"

#include <cstring>

namespace {

// One row for each command with a menu text; the two help keys without a menu item have none. Rows
// follow the menus, not the numeric ids, so a lookup cannot use a binary search. The character
// after & is the item's access key. A prompt may be null, as for the two manual folders and the
// mail history.
const CommandInfo kCommands[] = {
    {ID_NOTEBOOK_NEW, "新しい俳句帳の作成(&N)", "新しい俳句帳を作成します。\n新しい俳句帳の作成"},
    {ID_NOTEBOOK_OPEN, "俳句帳を開く(&O)",
     "俳句帳の選択画面を開きます。ここで新しい俳句帳を作成することも可能です。\n俳句帳の選択"},
    {ID_NOTEBOOK_EXPORT, "俳句帳の書出(&E)",
     "現在の俳句帳を俳句ファイルとして保存します。\n俳句帳の書出（エクスポート）"},
    {ID_NOTEBOOK_IMPORT, "俳句帳の取込(&I)",
     "俳句ファイルを取り込んで新しい俳句帳を作成します。\n俳句帳の取込（インポート）"},
    {ID_COLLECTION_MAKE, "俳句集の作成(&S)", "俳句集の編集画面を開きます。\n俳句集の作成"},
    {ID_COLLECTION_EDIT, "俳句集の修正(&C)", "俳句集の編集画面を開き修正を行います。\n俳句集の修正"},
    {ID_COLLECTION_VIEW, "俳句集の閲覧(&V)", "俳句集を閲覧します。\n俳句集の閲覧"},
    {ID_PRINT, "印刷(&P)", "印刷画面を開きます。\n印刷"},
    {ID_APP_EXIT, "Kestrinの終了(&X)", "このプログラムを終了します。\nプログラムの終了"},

    {ID_HAIKU_NEW, "俳句の新規作成(&N)",
     "新しい俳句を作成するための入力画面が開きます。\n俳句の新規作成"},
    {ID_HAIKU_REVISE, "詳細閲覧・推敲(&S)", "選択した俳句の詳細を表示します。修正も可能です。\n詳細閲覧・推敲"},
    {ID_HAIKU_UNDO, "作成・推敲の取り消し(&U)",
     "新規作成や推敲で登録した俳句データを元に戻します。\n新規作成・推敲の取り消し"},
    {ID_HAIKU_DELETE, "削除(&D)", "選択された俳句を削除します。\n削除"},
    {ID_HAIKU_UNDELETE, "削除した俳句の復活(&H)", "削除した俳句を元に戻します。\n削除データの復活"},
    {ID_MOVE_TOP, "先頭に移動(&T)", "選択されている俳句をリストの先頭に移動します。\n一番上に移動"},
    {ID_MOVE_BOTTOM, "最後に移動(&B)", "選択されている俳句をリストの最後に移動します。\n一番下に移動"},
    {ID_MOVE_BELOW_LAST, "前回移動の直下に移動(&N)",
     "前回移動した俳句の直下に、今回の俳句を移動します。\n前回移動の直下に移動"},
    {ID_MOVE_ABOVE_LAST, "前回移動の直上に移動(&H)",
     "前回移動した俳句の直上に、今回の俳句を移動します。\n前回移動の直上に移動"},
    {ID_MOVE_TO_LINE, "指定行に移動(&S)", "選択されている俳句を指定行に移動します。\n指定行に移動"},
    {ID_MOVE_TO_NOTEBOOK, "別の俳句帳に移動(&M)",
     "選択されている俳句を別の俳句帳に移動します。\n別の俳句帳に移動"},
    {ID_COPY_TO_NOTEBOOK, "別の俳句帳にコピー(&C)",
     "選択されている俳句を別の俳句帳にコピーします。\n別の俳句帳にコピー"},
    {ID_SELECT_ALL, "全句選択(&A)", "全俳句を選択状態とします。\n全句選択"},
    {ID_SELECT_NONE, "全句非選択(&Z)", "全俳句を非選択状態とします。\n全句非選択"},
    {ID_SELECT_INVERT, "選択反転(&R)", "俳句の選択状態を反転します。\n選択反転"},

    {ID_SEARCH, "検索条件入力(&S)", "検索画面を開きます。\n検索条件入力"},
    {ID_SHOW_ALL, "全句表示(&Z)", "検索条件をクリアして、俳句全件を表示します。\n全句表示"},
    {ID_SEARCH_PREVIOUS, "前回の検索条件に戻す(&M)",
     "今回の検索を取り消して前回の該当状態に戻します。\n前回の検索状態に戻す"},

    {ID_SORT_TEXT, "俳句本文(&1)", "俳句本文をアイウエオ順に整列します。\n俳句本文の整列"},
    {ID_SORT_SEASON, "季節(&2)", "季節を春夏秋冬の順に整列します。\n季節の整列"},
    {ID_SORT_AUTHOR, "作者(&3)", "作者ををアイウエオ順に整列します。\n作者の整列"},
    {ID_SORT_DATE, "詠んだ日(&4)", "詠んだ日を古い順に整列します。\n詠んだ日の整列"},
    {ID_SORT_ASCENDING, "昇順(&S)",
     "整列条件を「昇順」とします。ア→イ→ウ→エ→オのように整列します。\n昇順"},
    {ID_SORT_DESCENDING, "降順(&K)",
     "整列条件を「降順」とします。オ→エ→ウ→イ→アのように整列します。\n降順"},
    {ID_FONT_LARGEST, "特大(&T)", "一覧の文字サイズを２０ポイントとします。\n特大"},
    {ID_FONT_LARGE, "大(&L)", "一覧の文字サイズを１６ポイントとします。\n大"},
    {ID_FONT_MEDIUM, "中(&M)", "一覧の文字サイズを１２ポイントとします。\n中"},
    {ID_FONT_SMALL, "小(&S)", "一覧の文字サイズを９ポイントとします。\n小"},
    {ID_KIGO, "季語辞書参照(&K)", "参照用に季語辞書を開きます。\n季語辞書参照"},
    {ID_VERTICAL_PANE, "一覧の縦書き俳句(&H)", "一覧画面の左側に縦書き俳句を表示します。\n縦書き俳句の表示有無"},
    {ID_VIEW_TOOLBAR, "ツールバー(&T)", "ツールバーの表示有無を切り換えます。\nツールバーの表示有無"},
    {ID_VIEW_STATUS_BAR, "ステータスバー(&S)",
     "ステータスバーの表示有無を切り換えます。\nステータスバーの表示有無"},

    {ID_BACKUP, "俳句データのバックアップ(&B)", "俳句データ一式をバックアップします。\nバックアップ"},
    {ID_RESTORE, "俳句データの復元(&R)", "俳句データ一式を復元します。\n復元"},
    {ID_REBUILD_INDEX, "検索用インデックスの再作成(&I)",
     "検索結果がおかしい場合にインデックスを再作成します。\n検索用インデックスの再作成"},
    {ID_OPTIONS, "オプション設定(&O)", "色やフォントなど各種の設定を行います。\nオプション設定"},
    {ID_PROGRAM_UPDATE, "プログラムの更新(&U)        [インターネット]",
     "Kestrinのホームページに接続して最新のプログラムを取得します。\nプログラムの更新"},

    {ID_HELP_FINDER, "ヘルプの検索(&H)", "ヘルプ画面を開きます。\nヘルプの検索"},
    {ID_APP_ABOUT, "バージョン情報(&A)", "バージョン情報と著作権を表示します。\nバージョン情報"},
    {ID_WEB_LINK, "俳句を掲載しているＷＥＢページのリンク(&W)        [インターネット]",
     "俳句データを掲載しているインターネット上のＷＥＢページへのリンク集を開きます。\nＷＥＢページのリンク"},
    {ID_SOCIETY_LIST, "結社の連絡先一覧(&K)", "結社の連絡先一覧を表示します。\n結社の連絡先"},
    {ID_MANUAL_WORD, "取り扱い説明書（ＷＯＲＤ）のフォルダを開く(&D)", nullptr},
    {ID_MANUAL_PDF, "取り扱い説明書（ＰＤＦ）のフォルダを開く(&F)", nullptr},

    {ID_MAIL_SEND, "Briselメール送信(&M)        [インターネット]",
     "選択された俳句をｉ－ｍｏｄｅ端末に送信します。\nBriselメール送信"},
    {ID_MAIL_HISTORY, "Briselメール送信履歴(&H)", nullptr},
};

// Id 0 alone does not prove a separator, since sub-menus have it too: test sub as well. In
// kToolBar the same 0 means the end.
constexpr MenuEntry kSeparator{0, nullptr, nullptr};
// An array without this mark would be read past its end; 0 could not serve, being taken by
// separators and sub-menus.
constexpr MenuEntry kEnd{-1, nullptr, nullptr};

// The texts are null because they come from kCommands. An id added to a menu needs a row there, or
// FindCommand returns null for it.
const MenuEntry kFileMenu[] = {
    {ID_NOTEBOOK_NEW, nullptr, nullptr}, {ID_NOTEBOOK_OPEN, nullptr, nullptr},
    {ID_NOTEBOOK_EXPORT, nullptr, nullptr}, {ID_NOTEBOOK_IMPORT, nullptr, nullptr}, kSeparator,
    {ID_COLLECTION_MAKE, nullptr, nullptr}, {ID_COLLECTION_EDIT, nullptr, nullptr},
    {ID_COLLECTION_VIEW, nullptr, nullptr}, kSeparator, {ID_PRINT, nullptr, nullptr}, kSeparator,
    {ID_APP_EXIT, nullptr, nullptr}, kEnd,
};

// Used by the list's pop-up menu. The same seven commands stand again in the Edit menu's table
// below, so a command added or removed here usually concerns both.
const MenuEntry kMoveCopyMenu[] = {
    {ID_MOVE_TOP, nullptr, nullptr}, {ID_MOVE_BOTTOM, nullptr, nullptr},
    {ID_MOVE_BELOW_LAST, nullptr, nullptr}, {ID_MOVE_ABOVE_LAST, nullptr, nullptr},
    {ID_MOVE_TO_LINE, nullptr, nullptr}, kSeparator, {ID_MOVE_TO_NOTEBOOK, nullptr, nullptr},
    {ID_COPY_TO_NOTEBOOK, nullptr, nullptr}, kEnd,
};

// The Edit menu's own: without the pop-up menu's separator.
const MenuEntry kEditMoveCopyMenu[] = {
    {ID_MOVE_TOP, nullptr, nullptr}, {ID_MOVE_BOTTOM, nullptr, nullptr},
    {ID_MOVE_BELOW_LAST, nullptr, nullptr}, {ID_MOVE_ABOVE_LAST, nullptr, nullptr},
    {ID_MOVE_TO_LINE, nullptr, nullptr}, {ID_MOVE_TO_NOTEBOOK, nullptr, nullptr},
    {ID_COPY_TO_NOTEBOOK, nullptr, nullptr}, kEnd,
};

// One table pointed to by both the Edit menu and the list's pop-up menu, so a change shows in
// both.
const MenuEntry kSelectMenu[] = {
    {ID_SELECT_ALL, nullptr, nullptr}, {ID_SELECT_NONE, nullptr, nullptr},
    {ID_SELECT_INVERT, nullptr, nullptr}, kEnd,
};

// Sub-menus are referred to by name, so their tables must be defined above this one.
const MenuEntry kEditMenu[] = {
    {ID_HAIKU_NEW, nullptr, nullptr}, {ID_HAIKU_REVISE, nullptr, nullptr},
    {ID_HAIKU_UNDO, nullptr, nullptr}, {ID_HAIKU_DELETE, nullptr, nullptr},
    {ID_HAIKU_UNDELETE, nullptr, nullptr}, {0, "移動・コピー", kEditMoveCopyMenu},
    {0, "選択(&L)", kSelectMenu}, kEnd,
};

const MenuEntry kSearchMenu[] = {
    {ID_SEARCH, nullptr, nullptr}, {ID_SHOW_ALL, nullptr, nullptr}, kSeparator,
    {ID_SEARCH_PREVIOUS, nullptr, nullptr}, kEnd,
};

// The order follows the access keys 1 to 4, not the ids: season is 32788 and author 32787. Taking
// a position as an offset from ID_SORT_TEXT would swap the two.
const MenuEntry kSortMenu[] = {
    {ID_SORT_TEXT, nullptr, nullptr}, {ID_SORT_SEASON, nullptr, nullptr},
    {ID_SORT_AUTHOR, nullptr, nullptr}, {ID_SORT_DATE, nullptr, nullptr}, kEnd,
};

const MenuEntry kDirectionMenu[] = {
    {ID_SORT_ASCENDING, nullptr, nullptr}, {ID_SORT_DESCENDING, nullptr, nullptr}, kEnd,
};

// Shared by the View menu and the list's pop-up menu. The ids are no continuous range either: the
// largest size is 32771, the others 32792 to 32794, so compare them one by one.
const MenuEntry kFontSizeMenu[] = {
    {ID_FONT_LARGEST, nullptr, nullptr}, {ID_FONT_LARGE, nullptr, nullptr},
    {ID_FONT_MEDIUM, nullptr, nullptr}, {ID_FONT_SMALL, nullptr, nullptr}, kEnd,
};

const MenuEntry kViewMenu[] = {
    {0, "整列(&R)", kSortMenu}, {0, "昇降順(&J)", kDirectionMenu},
    {0, "一覧の文字サイズ(&M)", kFontSizeMenu}, kSeparator, {ID_KIGO, nullptr, nullptr}, kSeparator,
    {ID_VERTICAL_PANE, nullptr, nullptr}, {ID_VIEW_TOOLBAR, nullptr, nullptr},
    {ID_VIEW_STATUS_BAR, nullptr, nullptr}, kEnd,
};

const MenuEntry kToolsMenu[] = {
    {ID_BACKUP, nullptr, nullptr}, {ID_RESTORE, nullptr, nullptr},
    {ID_REBUILD_INDEX, nullptr, nullptr}, kSeparator, {ID_OPTIONS, nullptr, nullptr}, kSeparator,
    {ID_PROGRAM_UPDATE, nullptr, nullptr}, {ID_MAIL_SEND, nullptr, nullptr},
    {ID_MAIL_HISTORY, nullptr, nullptr}, kEnd,
};

// The manual-folder items are inserted at position 2 when their folders
// exist (CMainFrame).
const MenuEntry kHelpMenu[] = {
    {ID_HELP_FINDER, nullptr, nullptr}, {ID_APP_ABOUT, nullptr, nullptr}, kSeparator,
    {ID_WEB_LINK, nullptr, nullptr}, {ID_SOCIETY_LIST, nullptr, nullptr}, kEnd,
};

// These entries have no id field, which is why a null title ends the table and each title is
// written out here.
const MenuBarEntry kMenuBar[] = {
    {"ﾌｧｲﾙ(&F)", kFileMenu}, {"編集(&E)", kEditMenu},  {"検索(&S)", kSearchMenu},
    {"表示(&V)", kViewMenu}, {"管理(&C)", kToolsMenu}, {"ﾍﾙﾌﾟ(&H)", kHelpMenu},
    {nullptr, nullptr},
};

// Each of these nine ids has a picture in ToolBarIcon; one added without a case there would get a
// null icon.
const int kToolBar[] = {ID_NOTEBOOK_OPEN, ID_PRINT,  ID_HAIKU_NEW,       ID_HAIKU_REVISE, ID_KIGO,
                        ID_SEARCH,        ID_SHOW_ALL, ID_SEARCH_PREVIOUS, ID_HELP_FINDER,  0};

// The numbers beside the entries are positions, separators included. An entry inserted before the
// last sub-menu moves it from 8 to 9, and code that finds items by position must follow.
const MenuEntry kListPopup[] = {
    {ID_HAIKU_REVISE, nullptr, nullptr},           // 0
    {ID_HAIKU_DELETE, nullptr, nullptr},           // 1
    kSeparator,                                    // 2
    {0, "移動・コピー(&C)", kMoveCopyMenu},        // 3
    {0, "選択(&L)", kSelectMenu},                  // 4
    kSeparator,                                    // 5
    {ID_PRINT, nullptr, nullptr},                  // 6
    kSeparator,                                    // 7
    {0, "一覧の文字サイズ(&M)", kFontSizeMenu},    // 8
    kEnd,
};

}  // namespace

// Scans from the top, so the first row would win if an id stood twice. No row has id 0 or -1, so
// separators, sub-menus and end marks give null: sort those out before using the result.
const CommandInfo* FindCommand(int id)
{
    for (const CommandInfo& c : kCommands) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// The array becomes a plain pointer here and its size is lost to the caller.
const MenuBarEntry* MainMenuLayout() { return kMenuBar; }
const int* ToolBarCommands() { return kToolBar; }
const MenuEntry* ListPopupLayout() { return kListPopup; }

// Either output may be null when the caller wants one part only. The prompt must not point into
// one of the output strings, as both are cleared before it is read.
void SplitPrompt(const char* prompt, std::string* status, std::string* tip)
{
    // Clearing first means that a null prompt, or one without a tip, leaves empty strings and not
    // the texts of the previous command.
    if (status) status->clear();
    if (tip) tip->clear();
    if (!prompt) return;
    // A byte search is sound for CP932 text: the second byte of a two-byte character is 0x40 or
    // above, so it is never mistaken for a line feed (0x0A).
    const char* lf = std::strchr(prompt, '\n');
    // Without a line feed the whole prompt is status text and the tip stays empty.
    if (!lf) {
        if (status) *status = prompt;
        return;
    }
    // The length leaves out the line feed: for "ab\ncd" lf - prompt is 2, giving "ab" here and
    // "cd" as the tip.
    if (status) status->assign(prompt, static_cast<size_t>(lf - prompt));
    // Just the first line feed divides: any later one stays in the tip, and a prompt that ends
    // with its first one gives an empty tip.
    if (tip) *tip = lf + 1;
}
