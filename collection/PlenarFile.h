// The collection file (extension "pld"): one reader and one writer class.
// CPlenarData::Save and CPlenarData::Load use them and turn their results
// into the user's messages.
//
// Layout (all numbers little-endian; int32 signed, float32 IEEE single;
// texts CP932 without terminator):
//
//   offset  size  field
//   0       8     magic "########"
//   8       8     version tag "652F001/"
//   16      4     int32 L: length of the settings block
//   20      L     settings block
//   20+L    4     int32 P: number of page records
//   24+L    ...   P page records, page 0 (the cover) first
//
//   settings block:
//     6 x { int32 n; n bytes face name }   font slots 0-5
//     int32 cover colour (0x00BBGGRR), int32 page colour
//     int32 page-number position, 4 x int32 margins (mm: left, top, right, bottom)
//     32 reserved bytes (eight int32)
//   The writer writes every field (L = sum(4 + n) + 60). A reader takes the
//   faces and the colours, then the position, the margins and the reserved
//   ints each only when the block still holds the whole field; an older,
//   shorter block leaves the missing fields as they were.
//
//   page record:  int32 S (8; 0 = empty slot, nothing follows),
//                 S bytes page header (the page's 8 reserved bytes),
//                 int32 M (item records), M item records
//   item record:  int32 T (56; 0 = empty slot, nothing follows),
//                 T bytes item record, int32 D, D bytes data
//
//   item record (56 bytes):
//     0 kind (0 text, 1 picture)  1..7 reserved   8 float x   12 float y
//     16 float w   20 float h   24 int32 font slot   28 int32 text size
//     32 int32 characters / natural width   36 int32 lines / natural height
//     40 picture slot (written 0, ignored)  44 int32 reserved (carried)
//     48 int32 data length (as D; the reader takes D)   52 data slot (written 0, ignored)
//
// The reader trusts nothing of the file: a length or count that runs past
// the end of the file, a negative length, a face name that leaves the
// settings block, a page header shorter than 8 or an item record shorter
// than 56 bytes, an unknown item kind or font slot, or a position or size
// that is not a finite number make the file damaged. Longer page headers
// and item records have their surplus skipped; bytes after the last page
// are ignored. Face names lose their control characters.
#pragma once
#include <string>

#include "platform/fs/Fs.h"

class CPlenarData;

enum class PldStatus : int {
    Ok = 0,
    OpenFailed,     // the file cannot be opened or created
    NotCollection,  // shorter than 8 bytes or no magic
    WrongVersion,   // another version tag
    ReadFailed,     // the system reported a read error
    Damaged,        // the bytes break the layout
    WriteFailed,    // a write, the close or the rename into place failed
};

constexpr char kPldMagic[9] = "########";
constexpr char kPldVersion[9] = "652F001/";
constexpr int kPldPageHeaderSize = 8;
constexpr int kPldItemRecordSize = 56;

// Writes a collection file by making a new file beside the target
// ("<path>.$$$") and renaming it into place once every byte is written,
// synced and closed, so a failed save never destroys the old file. The new
// file is removed again when the writer ends without Commit.
class CPlenarFileWriter {
public:
    explicit CPlenarFileWriter(std::string path);
    ~CPlenarFileWriter();
    CPlenarFileWriter(const CPlenarFileWriter&) = delete;
    CPlenarFileWriter& operator=(const CPlenarFileWriter&) = delete;

    // Creates the new file (OpenFailed when it cannot be made or the
    // target is a folder).
    PldStatus Open();
    // Writes the settings and the live pages.
    PldStatus Write(const CPlenarData& data);
    // Syncs, closes and renames the new file over the target.
    PldStatus Commit();

    const std::string& TempPath() const { return temp_; }

    // The bytes of the collection, written to an open file.
    static PldStatus Write(const CPlenarData& data, pfs::File& file);

private:
    std::string path_;
    std::string temp_;
    pfs::File file_;
    bool created_ = false;
    bool committed_ = false;
};

class CPlenarFileReader {
public:
    // Reads a collection file: appends its pages to the live list and sets
    // the settings the file holds. On ReadFailed or Damaged the pages read
    // before the fault stay in the list and the settings are unchanged when
    // the fault lies in the settings block.
    static PldStatus Read(CPlenarData& data, const std::string& path);
};

// Removes control characters from a face name read from a file.
std::string CleanFaceName(const std::string& face);
