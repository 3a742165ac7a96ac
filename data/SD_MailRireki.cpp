/*
 * Keeps the history of sent mails as rows of nested records, edited through one cursor, and turns
 * their stored dates into display text. A mail enters by set for its parts and then put, which
 * makes sure that parts 0 to 4 exist before the record goes into the table. Deleting and counting
 * by day walk the table itself and share SentUpTo, so both pick the same records. A deletion by
 * day closes up and renumbers the rows, so row numbers a caller kept from before may no longer
 * fit.
 */
#include "data/SD_MailRireki.h"

#include <cstdio>
#include <cstring>

#include "data/Settings.h"
#include "data/StoreFile.h"

namespace {

constexpr KeySpec kEnd{-1, 0, 0, 0};

void Put(CLibString* out, const char* pattern, int value)
{
    if (!out) return;
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    out->Assign(text);
}

// The 8-byte date of part 0 of a record image's table; all zero when
// missing or of another size.
CDateTime DateOf(const CZfvTable& record)
{
    CDateTime d;
    int32_t found = 0;
    const char* value = record.Get(kMailDate, &found);
    if (found && record.GetSize(kMailDate) == int32_t(sizeof d)) std::memcpy(&d, value, sizeof d);
    return d;
}

// The day of a date as a number with the kind, second, minute and hour
// bytes 0.
uint64_t DayKey(const CDateTime& d) { return d.SortKey() & ~uint64_t(0xFFFFFFFFu); }

}  // namespace

void FormatDateTimeParts(const CDateTime& date, int32_t eraFlag, CLibString* era, CLibString* year,
                         CLibString* month, CLibString* day, CLibString* hour, CLibString* minute)
{
    for (CLibString* s : {era, year, month, day, hour, minute})
        if (s) s->Clear();
    if (date.year == 0) return;

    int eraIndex = 0;
    int16_t eraYear = 0;
    // ToEra is asked only when the era form is wanted. If the date lies outside its table the
    // Western form is used, and a date of kind 1 then gets all five Western texts, as only kinds 2
    // and 3 stop early there.
    const bool eraForm = (eraFlag || date.kind == 1) && date.ToEra(&eraIndex, &eraYear) == 1;
    if (!eraForm) {
        Put(year, "%d", date.year);
        if (date.kind == 2) return;
        Put(month, "%02d", date.month);
        if (date.kind == 3) return;
    } else {
        if (era) era->Assign(CDateTime::GetEraName(eraIndex));
        if (date.kind == 1) return;
        Put(year, "%2d", eraYear);
        if (date.kind == 2) return;
        Put(month, "%02d", date.month);
        if (date.kind == 3) return;
    }
    Put(day, "%02d", date.day);
    Put(hour, "%02d", date.hour);
    Put(minute, "%02d", date.minute);
}

CSD_MailRireki::CSD_MailRireki() = default;
CSD_MailRireki::~CSD_MailRireki() = default;

void CSD_MailRireki::delall()
{
    table_.Reset();
    // A cursor row left from before is now outside the count, so a put in mode 0 appends instead
    // of replacing: with old row 4 the record becomes row 0.
    count_ = 0;
    changed_ = 1;
}

void CSD_MailRireki::clear() { Clear(cursor_); }

int32_t CSD_MailRireki::get(int32_t row) { return Get(cursor_, row); }

int32_t CSD_MailRireki::put(int32_t mode, int32_t* rowOut)
{
    int32_t found = 0;
    cursor_.record.Get(kMailDate, &found);
    // A date of another size is replaced too, which loses its bytes but keeps part 0 at the 8
    // bytes that sort and DateOf expect.
    if (!found || cursor_.record.GetSize(kMailDate) != int32_t(sizeof(CDateTime))) {
        const CDateTime zero;
        if (cursor_.record.Set(kMailDate, sizeof zero, &zero) != 0) return -5073;
    }
    for (uint32_t part = kMailToName; part <= kMailSubject; ++part) {
        cursor_.record.Get(part, &found);
        if (!found && cursor_.record.SetString(part, "") != 0) return -5073;
    }
    return Write(cursor_, mode, rowOut);
}

int32_t CSD_MailRireki::naiyo(std::string& out, int32_t part) const
{
    out.clear();
    if (part < kMailDate || part > kMailNotebook) return -5030;
    if (part != kMailDate) {
        out = RecordString(cursor_.record, uint32_t(part));
        return 0;
    }
    int32_t found = 0;
    cursor_.record.Get(kMailDate, &found);
    if (!found || cursor_.record.GetSize(kMailDate) != int32_t(sizeof(CDateTime))) return 0;
    const CDateTime date = DateOf(cursor_.record);
    if (date.year == 0) return 0;
    CLibString era, year, month, day, hour, minute;
    FormatDateTimeParts(date, GetSettingInt(kSetEraDisplay), &era, &year, &month, &day, &hour,
                        &minute);
    out += era.Text();
    out += year.Text();
    // Each sign follows only a part that has text, so a date of kind 3 ends after the month, as in
    // 2005年03月.
    if (year.Length()) out += "年";
    out += month.Text();
    if (month.Length()) out += "月";
    out += day.Text();
    if (day.Length()) out += "日";
    out += hour.Text();
    if (hour.Length()) out += "時";
    out += minute.Text();
    if (minute.Length()) out += "分";
    return 0;
}

int32_t CSD_MailRireki::naiyo(char* buffer, size_t size, int32_t part) const
{
    std::string text;
    const int32_t code = naiyo(text, part);
    CopyTextCutN(buffer, size, text.data(), text.size());
    return code;
}

int32_t CSD_MailRireki::set(int32_t part, const void* value)
{
    if (part < kMailDate || part > kMailNotebook) return -5040;
    if (!value) return -5043;
    const int32_t code = part == kMailDate
                             ? cursor_.record.Set(kMailDate, int32_t(sizeof(CDateTime)), value)
                             : cursor_.record.SetString(uint32_t(part),
                                                        static_cast<const char*>(value));
    cursor_.changed = 1;
    if (code == 0) return 0;
    return code == 1 ? -5041 : -5044;
}

int32_t CSD_MailRireki::sort(int32_t key, int32_t descending)
{
    const int32_t desc = descending ? 1 : 0;
    int32_t field;
    KeySpec keys[2] = {{0, 127, 1, desc}, kEnd};
    switch (key) {
    case kMailSortDate:
        field = kMailDate;
        keys[0] = KeySpec{0, 8, 0, desc};
        break;
    case kMailSortName: field = kMailToName; break;
    case kMailSortSubject: field = kMailSubject; break;
    default: return 0;
    }
    if (table_.Sort(field, keys) != 1) return 0;
    changed_ = 1;
    return 1;
}

bool CSD_MailRireki::SentUpTo(uint32_t row, uint64_t limit) const
{
    CZfvTable record(1000, 100000);
    // A row that cannot be read counts as dated zero, before any real day, like a record without a
    // date; delupto therefore deletes both.
    if (table_.GetTable(row, &record) == 0) return DayKey(CDateTime()) <= limit;
    return DayKey(DateOf(record)) <= limit;
}

int32_t CSD_MailRireki::delupto(const CDateTime& day)
{
    // The time may stay in the limit because DayKey clears it in the record. For 7 March 14:05 a
    // mail of 7 March 23:00 compares as 7 March 0:00 and is included, one of 8 March is not.
    const uint64_t limit = day.SortKey() & ~uint64_t(0xFF);
    int32_t result = 1;
    bool deleted = false;
    // Rows keep their numbers during the walk, since renumbering comes only afterwards;
    // renumbering inside it would move the next record onto the row just passed and skip it.
    for (int32_t row = 0; row < count_; ++row) {
        if (!SentUpTo(uint32_t(row), limit)) continue;
        if (table_.Delete(uint32_t(row)) != 1) {
            result = 0;
            break;
        }
        deleted = true;
    }
    // What was deleted stays deleted: the rows are made whole again even
    // when the walk stopped early.
    if (table_.Compact() != 0) result = 0;
    table_.Renumber();
    Recount();
    // Also set when nothing matched, because result is then still 1 if Compact succeeded.
    if (deleted || result) changed_ = 1;
    return result;
}

int32_t CSD_MailRireki::countupto(const CDateTime& day, int32_t* count) const
{
    const uint64_t limit = day.SortKey() & ~uint64_t(0xFF);
    int32_t n = 0;
    for (int32_t row = 0; row < count_; ++row)
        if (SentUpTo(uint32_t(row), limit)) ++n;
    if (count) *count = n;
    return 0;
}
