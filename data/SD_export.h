// CSD_export: writes a whole notebook, read from its files on disk, as a
// file of the own exchange format ("kt") or as comma-separated text. The
// export dialog saves the open notebook before, constructs one object
// around each export and passes the notebook's number and the target path.
//
// Own exchange format: one "zfv2" record table (never scrambled) with
//   key 0  the notebook's haiku table (its record table's image, with the
//          ReindexMark; formerly indexed haiku written as new: status 2,
//          id -1, parent link -1)
//   key 1  the data-version text "ZORIVID Ver 0.12" (16 bytes, no NUL)
//   key 2  the notebook's name (no NUL)
//   key 3  the notebook's "作者.dat" table; absent when it has none
// The reader is CSD_import (SD_import.h).
//
// Text (CP932, CR LF line ends): a heading line of the items' catalogue
// names, then one line per live haiku (status 0, 1 or 2; derived haiku only
// with the derived flag) in list order. Every field is enclosed in double
// quotes, fields are separated by ",", a value loses its trailing one-byte
// blanks, tabs and line breaks, and its double quotes are doubled (the
// season and the dates never hold any). A line break inside a value stays
// inside its quotes. The item ids are those of ItemCatalog.h.
//
// Both formats are written into path + "_$$$" and renamed over the target
// only when complete, so a failed export leaves an existing file whole.
//
// Codes of Export: -998 no notebook of that number, -999 another type, else
// the code of the format's writer.
// ExportCsv: -2 the target's folder cannot be made, -3 the file cannot be
// created or put in place, -4 writing failed, -5 no haiku file path,
// -25000..-25006 loading the haiku table failed (-(code + 20000)),
// -10000 - c reading a haiku field, -30000 - c reading an entry field.
// ExportOwnFormat: -21 no container, -2 no haiku file path, -5000..-5006
// loading the haiku table, -3 storing a key, -4 no readable "db_dtver.dat",
// -5 no name, -10002 no folder path, -15001..-15006 loading "作者.dat"
// (a missing one is no failure), -6 the target's folder cannot be made,
// -5010..-5014 saving (-5010 also when the file cannot be put in place).
#pragma once
#include <cstdint>

enum ExportType : int32_t {
    kExportText = 0,
    kExportOwnFormat = 1,
};

class CSD_export {
public:
    CSD_export() = default;
    virtual ~CSD_export() = default;

    // The notebook of that number to path; derived flag and ids apply to
    // the text export only.
    int32_t Export(int32_t number, const char* path, int32_t type, int32_t derived, const int32_t* ids,
                   int32_t idCount);
    // By list index (GetNotebookAttr).
    int32_t ExportCsv(int32_t listIndex, const char* path, int32_t derived, const int32_t* ids,
                      int32_t idCount);
    int32_t ExportOwnFormat(int32_t listIndex, const char* path);
};

// The folder part of a path (up to its last '/' or one-byte '\') is made
// when it is missing (one level). 1 when it exists afterwards (also for a
// path without folder), 0 when it cannot be made.
int32_t MakeParentFolder(const char* path);
