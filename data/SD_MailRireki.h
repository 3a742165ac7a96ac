// CSD_MailRireki: the history of sent mails ("送信履歴.dat" in the data
// folder, setting 87), of the CSD_RecordStore design as the address book
// (SD_AdrBook.h), with one cursor.
//
// Each record (MailRirekiRecord) is a nested record table:
//   part 0  send date and time: CDateTime, 8 bytes
//   part 1  recipient display name (the address-book name, else the address)
//   part 2  recipient mail address
//   part 3  sender mail address
//   part 4  subject
//   part 5  body
//   part 6  name of the notebook the mail was sent from
// Parts 1-6 are NUL-ended texts; put always leaves parts 0-4.
//
// Results as CSD_AdrBook: 0 success, negative codes for failures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/core/DateTime.h"
#include "base/core/LibString.h"
#include "data/SD_RecordStore.h"

enum MailRirekiPart : int32_t {
    kMailDate = 0,
    kMailToName = 1,
    kMailToAddress = 2,
    kMailFrom = 3,
    kMailSubject = 4,
    kMailBody = 5,
    kMailNotebook = 6,
};

enum MailRirekiSortKey : int32_t {
    kMailSortDate = 0,
    kMailSortName = 1,
    kMailSortSubject = 2,
};

// Splits a date into display texts; every given output (may be null) is
// emptied first, and a year of 0 leaves them all empty. The era form is
// used when eraFlag is set or the kind byte is 1 (era only), and the date
// lies in the era table; otherwise the Western form.
//   Western: kind 2 year "%d"; kind 3 year, month "%02d"; other kinds year,
//            month, day, hour, minute each "%02d".
//   Era:     kind 1 the era name; kind 2 + era year "%2d"; kind 3 + month;
//            other kinds + day, hour, minute ("%02d").
void FormatDateTimeParts(const CDateTime& date, int32_t eraFlag, CLibString* era, CLibString* year,
                         CLibString* month, CLibString* day, CLibString* hour, CLibString* minute);

class CSD_MailRireki : public CSD_RecordStore {
public:
    CSD_MailRireki();
    ~CSD_MailRireki() override;

    // load, save, info and del: CSD_RecordStore's.
    // Empties the record table; count 0, changed := 1; the cursor stays.
    void delall();

    void clear();
    int32_t get(int32_t row);
    // Makes part 0 an 8-byte date (all zero when missing or of another
    // size) and parts 1-4 exist, then appends (mode 1 or no row) or
    // replaces the cursor's row. 0 or -5070..-5073.
    int32_t put(int32_t mode, int32_t* rowOut);
    // Part 0: the send date as text ("2005年03月07日14時05分", or with the
    // era form of setting 50 "平成17年03月07日14時05分"; empty when the
    // date is missing or its year is 0). Parts 1-6: the text (empty when
    // missing). The text goes into buffer (size bytes), cut at a whole
    // character. 0, or -5030 for another part.
    int32_t naiyo(char* buffer, size_t size, int32_t part) const;
    int32_t naiyo(std::string& out, int32_t part) const;
    // Part 0: value points at a CDateTime (8 bytes); parts 1-6: a text.
    // Cursor changed := 1. 0, -5040 another part, -5041 no room, -5043 no
    // value, -5044 any other failure.
    int32_t set(int32_t part, const void* value);
    // Key 0 by the send date (8 bytes as a little-endian number), 1 by the
    // display name, 2 by the subject (first 127 bytes as bytes); stable,
    // rows renumbered. 1 sorted (changed := 1), else 0.
    int32_t sort(int32_t key, int32_t descending);
    // Deletes every record sent on or before the day of `day` (its time is
    // not looked at). 1 done; 0 when a deletion failed (what was deleted
    // until then stays deleted and the table is compacted all the same).
    int32_t delupto(const CDateTime& day);
    // The number of records sent on or before that day into *count; 0.
    int32_t countupto(const CDateTime& day, int32_t* count) const;

private:
    void ForgetCursorRows() override { cursor_.row = -1; }
    bool SentUpTo(uint32_t row, uint64_t limit) const;

    Cursor cursor_;
};
