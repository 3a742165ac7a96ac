// The haiku collection (俳句集) held in memory: pages of freely placed
// vertical text and picture items, the collection's settings, an undo ring
// of ten whole copies of the page list, and the modified flag. One instance
// lives in each collection program; the collection file (PlenarFile.h), the
// first layout from "work.csv", the page renderer and the editor's commands
// all work on it.
//
// Page units: a page is 100 units wide and 141.5 high; one unit is 1 % of
// the page width on both axes. Item positions and sizes are floats in these
// units from the page's top-left corner; text sizes are whole units (the
// side of one square character cell).
//
// Texts are CP932. The model is free of Qt: messages and the wait window go
// through PlenarUi, pictures through PictureDecoder.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "collection/CollectionPicture.h"
#include "collection/PlenarUi.h"

constexpr float kPageUnitsWide = 100.0f;
constexpr float kPageUnitsHigh = 141.5f;

// Font slots.
enum CollectionFontSlot : int {
    kSlotPageNumber = 0,
    kSlotCoverTitle = 1,
    kSlotCoverAuthor = 2,
    kSlotHaiku = 3,
    kSlotHaikuAuthor = 4,
    kSlotOther = 5,
    kFontSlotCount = 6,
};

enum CollectionItemKind : uint8_t {
    kItemText = 0,
    kItemPicture = 1,
};

// The five y positions of the first layout, in page units.
enum ImportPosition : int {
    kPosTitle = 0,        // cover title (AUTO_FORM_TITLE)
    kPosAuthor = 1,       // cover author (AUTO_FORM_USER)
    kPosHaiku = 2,        // haiku (AUTO_FORM_HAIKU)
    kPosHaikuAuthor = 3,  // haiku author (AUTO_FORM_NAME)
    kPosHeading = 4,      // preface, contents and afterword headings (AUTO_FORM_OTR)
};

// Stored in the collection file.
struct CollectionSettings {
    CollectionSettings();
    std::array<std::string, kFontSlotCount> faces;  // "@..." faces are the vertical ones
    int32_t coverColor = 0xFFFFFF;  // 0x00BBGGRR, background of page 0
    int32_t pageColor = 0xFFFFFF;   // background of pages 1 and up
    int32_t numberPosition = 0;     // page numbers at the outer edges (0) or centred (1)
    std::array<int32_t, 4> margins{};   // print margins in mm: left, top, right, bottom
    std::array<int32_t, 8> reserved{};  // carried unchanged
};

// The default face of every slot: "@ＭＳ 明朝".
const std::string& DefaultCollectionFace();

// One text block or picture on a page. The fields are those of the item's
// 56-byte record in the collection file, in its order.
struct CollectionItem {
    uint8_t kind = kItemText;
    std::array<uint8_t, 7> reserved1{};
    float x = 0, y = 0, w = 0, h = 0;
    int32_t fontSlot = 0;
    int32_t size = 0;        // text size; 1 or less: fit to the page
    int32_t characters = 0;  // longest line in full-width characters / natural width in pixels
    int32_t lines = 0;       // number of lines / natural height in pixels
    std::unique_ptr<CollectionPicture> picture;  // decoded picture while loaded
    int32_t reserved2 = 0;
    int32_t dataLength = 0;  // bytes of the text or the picture file
    // The text (CP932, NUL after dataLength bytes) or the whole picture
    // file; none for an item without data.
    std::unique_ptr<char[]> data;

    bool HasData() const { return data != nullptr; }
    // The text as a NUL-terminated string ("" without data).
    const char* Text() const { return data ? data.get() : ""; }
};

struct CollectionPage {
    std::array<uint8_t, 8> reserved{};  // carried unchanged
    std::vector<std::unique_ptr<CollectionItem>> items;  // in drawing order
};

using CollectionPageList = std::vector<std::unique_ptr<CollectionPage>>;

// What the model needs of the window a picture is shown in.
struct PageViewMetrics {
    int clientWidth = 0;   // view client size in pixels
    int clientHeight = 0;
    int dpiX = 96;         // the screen's pixels per inch
    int dpiY = 96;
};

class CPlenarData {
public:
    static constexpr int kRingSlots = 10;

    CPlenarData();
    virtual ~CPlenarData();
    CPlenarData(const CPlenarData&) = delete;
    CPlenarData& operator=(const CPlenarData&) = delete;

    // Where messages and the wait window go (none: messages are dropped).
    void SetUi(PlenarUi* ui) { ui_ = ui; }
    PlenarUi* Ui() const { return ui_; }
    // Decodes the pictures (none: every picture fails with kPictureNoDecoder).
    void SetPictureDecoder(PictureDecoder* decoder) { decoder_ = decoder; }

    // ---- state ----------------------------------------------------------
    int Modified() const { return modified_; }
    void SetModified(int modified) { modified_ = modified; }
    // The current folder when the model was made (the program folder).
    const std::string& StartFolder() const { return startFolder_; }
    void SetStartFolder(std::string folder) { startFolder_ = std::move(folder); }

    CollectionSettings settings;
    std::array<int, 5> importPos{};  // see ImportPosition

    // The live pages (page 0 is the cover).
    CollectionPageList& Pages() { return lists_[0]; }
    const CollectionPageList& Pages() const { return lists_[0]; }
    int PageCount() const { return static_cast<int>(lists_[0].size()); }
    CollectionPage* Page(int index);
    int UndoSteps() const { return undoSteps_; }
    int RingIndex() const { return ringIndex_; }
    // List 0 is the live list, 1-10 the undo ring.
    const CollectionPageList& List(int number) const { return lists_[number]; }

    // ---- items ----------------------------------------------------------
    // Measures a text after conversion to full-width forms: *longest is the
    // longest line in full-width characters, *lines the number of lines
    // (split at "\n"). Returns the text's length in bytes.
    static int MeasureText(std::string_view text, int* longest, int* lines);
    // Chooses the size of a text item so that it fits the page, then moves
    // any item back inside the page.
    static void FitItem(CollectionItem& item);
    // A new measured and fitted text item, not yet on a page.
    static std::unique_ptr<CollectionItem> NewTextItem(std::string_view text, int slot, int size,
                                                       float x, float y);
    // A new picture item that takes over the block (length bytes), decoded,
    // sized for the view and fitted; not yet on a page.
    std::unique_ptr<CollectionItem> NewPictureItem(std::unique_ptr<char[]> block, int32_t length,
                                                   float x, float y, const PageViewMetrics& view);
    // Decodes a picture item's picture into the item; returns it, or null
    // (with *code, when given, telling why).
    CollectionPicture* LoadPicture(CollectionItem& item, int* code = nullptr);
    // flag 1: decodes every picture of the page that has none yet; flag 0:
    // releases every decoded picture of the page. 1 when at least one decode
    // was tried or one picture released, else 0.
    int LoadPictures(int pageIndex, int flag);
    // LoadPictures for both pages of the spread that starts at spread (its
    // left page) and the page before it (its right page).
    void LoadSpreadPictures(int spread, int flag)
    {
        LoadPictures(spread, flag);
        LoadPictures(spread - 1, flag);
    }
    // The spread that shows page pageIndex, or current when the page is
    // outside the collection.
    int SpreadOfPage(int pageIndex, int current) const
    {
        const int a = pageIndex + 1;
        return a >= 0 && PageCount() >= (a & ~1) ? (a & ~1) : current;
    }
    // Natural size and shown size of a decoded picture for the view.
    static void SetPictureSize(CollectionItem& item, const PageViewMetrics& view);

    // ---- editing (each takes an undo snapshot first) ---------------------
    // page is a page of the live list; an operation on a page or item
    // position that does not exist does nothing.
    void AddTextItem(CollectionPage* page, std::string_view text, int size, float x, float y);
    void ReplaceText(CollectionPage* page, int position, std::string_view text, int size);
    void SetItemSize(CollectionPage* page, int position, float w, float h);
    int MoveItem(CollectionPage* page, int position, float dx, float dy);
    void DeleteItem(CollectionPage* page, int position);
    void InsertPage(int index);
    void DeletePage(int index);
    // Adds a file to the page at x, y (PlenarPaste.cpp). The extension
    // decides: ".bmp", ".gif", ".jpg", ".jpeg", ".wmf", ".emf" become a
    // picture item holding the file's bytes, ".txt" a text item of size 6
    // holding the file's text in CP932 (UTF-8 converted; lines ended by CR
    // alone get CR LF). Another extension, a picture that does not decode
    // (as the page view decodes it; an empty one too), a text file that is
    // no text and a file too large to hold are refused with
    // "このファイルは貼付できません", a text with a character CP932 lacks
    // with "シフトJISにない文字があり貼付できません"; the result is then 1.
    // A file that cannot be read, an empty text file or a page that is not
    // live add nothing; the result is then 0, as it is after a paste.
    int PasteFile(CollectionPage* page, const std::string& path, float x, float y,
                  const PageViewMetrics& view);

    // ---- undo -----------------------------------------------------------
    void TakeSnapshot();
    // Restores the newest state of the ring; nothing when there is no step.
    void Undo();

    // ---- pages and lists ------------------------------------------------
    static void FreePageItems(CollectionPage& page);
    static void CopyPage(CollectionPage& destination, const CollectionPage& source);
    // Makes list d a copy of list s (0-10); 1 when a page was copied.
    int CopyPages(int destination, int source);
    // Empties all eleven lists (and so the undo ring).
    void FreeAll();

    // The first non-empty cover title text (font slot 1) of the live pages.
    std::string GetTitle() const;
    // Bytes of the settings block of the collection file.
    int GetSettingsSize() const;

    // ---- files ----------------------------------------------------------
    // Builds the first layout from "work.csv" (PlenarImport.cpp). Returns
    // the number of used lines, -1 for an empty path or an unreadable file.
    int ImportTabFile(const std::string& path, int perPage, int authorFlag,
                      const int pageFlags[3]);
    // One field of an interchange line (see PlenarImport.cpp).
    static std::string_view NextTabField(std::string_view line, int& position);
    // Writes and reads the collection file (PlenarFile.cpp). 0 done, 1
    // failure (already reported).
    int Save(const std::string& path);
    int Load(const std::string& path);

    // Shows a message through the ui (kMbResultYes without one).
    int Message(const char* text, int flags = kMbWarnClose) const;

private:
    bool IsLivePage(const CollectionPage* page) const;
    CollectionItem* ItemAt(CollectionPage* page, int position);

    PlenarUi* ui_ = nullptr;
    PictureDecoder* decoder_ = nullptr;
    int modified_ = 0;
    std::string startFolder_;
    int undoSteps_ = 0;
    int ringIndex_ = 1;
    std::array<CollectionPageList, kRingSlots + 1> lists_;
};
