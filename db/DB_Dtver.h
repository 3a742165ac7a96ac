// CDB_Dtver: the data-version file "db_dtver.dat" of the data folder and of
// every notebook folder. The file holds exactly the bytes of the version
// text, without line end or NUL; the current text is "ZORIVID Ver 0.12"
// (16 bytes). Known older texts: "ZORIVID Ver 0.11" (converted) and
// "ZORIVID Ver 0.10" (refused). The version number is the text after its
// first 12 characters ("ZORIVID Ver "), read as a decimal.
//
// A path of NULL (or empty) means the data folder's file (GetDefaultPath).
// Stateless; constructed on the stack around each use.
//
// Write replaces the file safely: the new text goes into path + "_$$$", the
// old file is parked as path + "_bak", the new one renamed into place, and
// both extra names removed. When the new file cannot be renamed into place
// the old one is renamed back; should that fail too, the "_bak" copy is
// kept so that the old text is never lost.
#pragma once
#include <cstdint>
#include <string>

class CDB_Dtver {
public:
    CDB_Dtver() = default;
    virtual ~CDB_Dtver() = default;

    // Data folder + "/db_dtver.dat".
    static void GetDefaultPath(std::string& out);
    // "ZORIVID Ver 0.12".
    static void GetCurrentText(std::string& out);
    // 0 read (text = the file up to its first NUL); 1 the file does not
    // exist (text empty); -1 it could not be opened, sized, buffered or read
    // completely (text empty).
    int32_t Read(std::string& text, const char* path = nullptr) const;
    // text NULL or empty: 1 when the file does not exist. Otherwise 1 when
    // the file's text equals text exactly; 0 otherwise and on read errors.
    int32_t Equals(const char* text, const char* path = nullptr) const;
    // Equals("ZORIVID Ver 0.12", path).
    int32_t IsCurrent(const char* path = nullptr) const;
    // Writes "ZORIVID Ver 0.12": 0 ok, -2 failure.
    int32_t Write(const char* path = nullptr) const;
    // 0.12.
    static void GetCurrentVersion(double* out);
    // Read's code; on 0 also the file's number in *out (0 for a text of 12
    // characters or fewer).
    int32_t GetFileVersion(double* out, const char* path = nullptr) const;
};
