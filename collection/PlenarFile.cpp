/*
 * Writes a collection to disk and reads it back. The layout is two 8-byte tags, the settings block
 * with its size, the page count, then for each page a header, an item count and the items, each a
 * record followed by its data. Save drives CPlenarFileWriter in the order Open, Write, Commit, so
 * the target is replaced only once a temporary file beside it is complete. Load runs
 * CPlenarFileReader::Read, which checks counts and lengths against the bytes left before using
 * them. Save and Load turn the resulting PldStatus into 0 or 1, with a message on failure.
 */
#include "collection/PlenarFile.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "collection/PlenarData.h"
#include "collection/PlenarPath.h"

namespace {

// Shifting an unsigned value gives the same byte order on any machine: 0x12345678 is stored as 78
// 56 34 12.
void PutI32(unsigned char* p, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
    p[3] = static_cast<unsigned char>(u >> 24);
}

void PutF32(unsigned char* p, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutI32(p, static_cast<int32_t>(u));
}

int32_t GetI32(const unsigned char* p)
{
    const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(u);
}

float GetF32(const unsigned char* p)
{
    const uint32_t u = static_cast<uint32_t>(GetI32(p));
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Collects small fields and writes them in large pieces; big data blocks go
// straight to the file.
class Output {
public:
    explicit Output(pfs::File& file) : file_(file) { buf_.reserve(kSize); }

    void Bytes(const void* p, size_t n)
    {
        // A failure is remembered in ok_ and turns later calls into no-ops, so Write has to look
        // at the final Flush alone. A block of 65536 bytes or more flushes first, or it would
        // reach the file ahead of the fields buffered before it.
        if (!ok_) return;
        if (n >= kSize) {
            Flush();
            if (ok_ && !file_.write(p, n)) ok_ = false;
            return;
        }
        if (buf_.size() + n > kSize) Flush();
        buf_.append(static_cast<const char*>(p), n);
    }
    void I32(int32_t v)
    {
        unsigned char b[4];
        PutI32(b, v);
        Bytes(b, 4);
    }
    bool Flush()
    {
        if (ok_ && !buf_.empty() && !file_.write(buf_.data(), buf_.size())) ok_ = false;
        buf_.clear();
        return ok_;
    }

private:
    static constexpr size_t kSize = 1 << 16;
    pfs::File& file_;
    std::string buf_;
    bool ok_ = true;
};

// Reads the file through a buffer, never past the size it had when opened.
class Input {
public:
    explicit Input(pfs::File& file) : file_(file), size_(file.size()) { buf_.resize(kSize); }

    bool SizeKnown() const { return size_ >= 0; }
    int64_t Remaining() const { return size_ - pos_; }
    PldStatus Fault() const { return fault_; }

    // Exactly n bytes; false (with the fault set) when the file has fewer
    // left or the read fails.
    bool Bytes(void* out, size_t n)
    {
        // Asking for more than the file holds means damaged content, while a read that comes back
        // short is a read failure. Buffered bytes are used first: with 536 left in the buffer, a
        // request for 100000 copies these and reads the other 99464 straight into out.
        if (static_cast<int64_t>(n) > Remaining()) return Fail(PldStatus::Damaged);
        auto* dst = static_cast<unsigned char*>(out);
        while (n > 0) {
            if (have_ == at_) {
                if (n >= kSize) {
                    const int64_t got = file_.read(dst, n);
                    if (got != static_cast<int64_t>(n)) return Fail(PldStatus::ReadFailed);
                    pos_ += got;
                    return true;
                }
                if (!Refill()) return false;
            }
            size_t take = have_ - at_;
            if (take > n) take = n;
            std::memcpy(dst, buf_.data() + at_, take);
            at_ += take;
            pos_ += static_cast<int64_t>(take);
            dst += take;
            n -= take;
        }
        return true;
    }
    bool Skip(int64_t n)
    {
        if (n > Remaining()) return Fail(PldStatus::Damaged);
        unsigned char scratch[256];
        while (n > 0) {
            const size_t step = n > 256 ? 256 : static_cast<size_t>(n);
            if (!Bytes(scratch, step)) return false;
            n -= static_cast<int64_t>(step);
        }
        return true;
    }
    bool I32(int32_t& v)
    {
        unsigned char b[4];
        if (!Bytes(b, 4)) return false;
        v = GetI32(b);
        return true;
    }
    // A count that reads as 0 at the very end of the file.
    bool I32OrZero(int32_t& v)
    {
        // A file that ends right after the version tag thus loads as an empty collection, but 1 to
        // 3 left-over bytes are damage.
        if (Remaining() == 0) {
            v = 0;
            return true;
        }
        return I32(v);
    }

private:
    static constexpr size_t kSize = 1 << 16;

    bool Refill()
    {
        // Called only with the buffer used up, when pos_ equals the file's own position. A file of
        // 70000 bytes is fetched as 65536 and then 4464.
        int64_t want = Remaining();
        if (want > static_cast<int64_t>(kSize)) want = kSize;
        const int64_t got = file_.read(buf_.data(), static_cast<size_t>(want));
        if (got != want || got <= 0) return Fail(PldStatus::ReadFailed);
        at_ = 0;
        have_ = static_cast<size_t>(got);
        return true;
    }
    bool Fail(PldStatus s)
    {
        if (fault_ == PldStatus::Ok) fault_ = s;
        return false;
    }

    pfs::File& file_;
    int64_t size_;
    int64_t pos_ = 0;
    std::vector<unsigned char> buf_;
    size_t at_ = 0, have_ = 0;
    PldStatus fault_ = PldStatus::Ok;
};

bool Finite(float f) { return std::isfinite(f); }

// Parses the settings block into out; false when the block is damaged.
bool ParseSettings(const std::string& block, CollectionSettings& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(block.data());
    const size_t size = block.size();
    size_t at = 0;
    for (auto& face : out.faces) {
        if (size - at < 4) return false;
        const int32_t n = GetI32(p + at);
        at += 4;
        if (n < 0 || static_cast<size_t>(n) > size - at) return false;
        face = CleanFaceName(std::string(block.data() + at, static_cast<size_t>(n)));
        at += static_cast<size_t>(n);
    }
    if (size - at < 8) return false;
    out.coverColor = GetI32(p + at);
    out.pageColor = GetI32(p + at + 4);
    at += 8;
    // Faces and the two colours are required. Number position, margins and reserved values may be
    // missing from the end, group by group, and then keep what out held on entry; bytes after the
    // last group are ignored. With six 10-byte faces, a block of 84 + 8 = 92 bytes is enough.
    if (size - at >= 4) {
        out.numberPosition = GetI32(p + at);
        at += 4;
        if (size - at >= 16) {
            for (auto& m : out.margins) {
                m = GetI32(p + at);
                at += 4;
            }
            if (size - at >= 32) {
                for (auto& r : out.reserved) {
                    r = GetI32(p + at);
                    at += 4;
                }
            }
        }
    }
    return true;
}

// One item record of 56 bytes into an item; false for impossible values.
bool ParseItem(const unsigned char* r, CollectionItem& item)
{
    item.kind = r[0];
    std::memcpy(item.reserved1.data(), r + 1, 7);
    item.x = GetF32(r + 8);
    item.y = GetF32(r + 12);
    item.w = GetF32(r + 16);
    item.h = GetF32(r + 20);
    item.fontSlot = GetI32(r + 24);
    item.size = GetI32(r + 28);
    item.characters = GetI32(r + 32);
    item.lines = GetI32(r + 36);
    // Bytes 40 to 43 and 48 to 55 are not read. The record's copy of the data length is at 48, but
    // Read takes the length that follows the record.
    item.reserved2 = GetI32(r + 44);
    if (item.kind != kItemText && item.kind != kItemPicture) return false;
    if (item.fontSlot < 0 || item.fontSlot >= kFontSlotCount) return false;
    // A NaN compares false with everything and would slip past the page limits in FitItem, so it
    // is refused here, as infinity is.
    return Finite(item.x) && Finite(item.y) && Finite(item.w) && Finite(item.h);
}

}  // namespace

// Drops 0x7F and the bytes below 0x20. c is unsigned, since as negative char values the bytes from
// 0x80 up would test below 0x20 and be lost.
std::string CleanFaceName(const std::string& face)
{
    std::string out;
    out.reserve(face.size());
    // Control bytes never occur as the second byte of a CP932 character
    // (those are 0x40 and up), so each one is a character of its own.
    for (unsigned char c : face)
        if (c >= 0x20 && c != 0x7F) out.push_back(static_cast<char>(c));
    return out;
}

// ---- writer --------------------------------------------------------------

PldStatus CPlenarFileWriter::Write(const CPlenarData& data, pfs::File& file)
{
    Output out(file);
    out.Bytes(kPldMagic, 8);
    out.Bytes(kPldVersion, 8);
    // The reader takes exactly this many bytes as the settings block, so a field added below must
    // be counted in GetSettingsSize as well, or the page count is read from the wrong place.
    out.I32(data.GetSettingsSize());
    const CollectionSettings& s = data.settings;
    for (const auto& face : s.faces) {
        out.I32(static_cast<int32_t>(face.size()));
        out.Bytes(face.data(), face.size());
    }
    out.I32(s.coverColor);
    out.I32(s.pageColor);
    out.I32(s.numberPosition);
    for (int32_t m : s.margins) out.I32(m);
    for (int32_t r : s.reserved) out.I32(r);

    const CollectionPageList& pages = data.Pages();
    out.I32(static_cast<int32_t>(pages.size()));
    for (const auto& page : pages) {
        // A missing page is still counted, so a size of 0 stands in its place and Read skips it.
        // Missing items are handled alike.
        if (!page) {
            out.I32(0);
            continue;
        }
        out.I32(kPldPageHeaderSize);
        out.Bytes(page->reserved.data(), 8);
        out.I32(static_cast<int32_t>(page->items.size()));
        for (const auto& item : page->items) {
            if (!item) {
                out.I32(0);
                continue;
            }
            unsigned char r[kPldItemRecordSize] = {};
            r[0] = item->kind;
            std::memcpy(r + 1, item->reserved1.data(), 7);
            PutF32(r + 8, item->x);
            PutF32(r + 12, item->y);
            PutF32(r + 16, item->w);
            PutF32(r + 20, item->h);
            PutI32(r + 24, item->fontSlot);
            PutI32(r + 28, item->size);
            PutI32(r + 32, item->characters);
            PutI32(r + 36, item->lines);
            PutI32(r + 44, item->reserved2);
            PutI32(r + 48, item->dataLength);
            out.I32(kPldItemRecordSize);
            out.Bytes(r, sizeof r);
            const int32_t d = item->data && item->dataLength > 0 ? item->dataLength : 0;
            out.I32(d);
            if (d > 0) out.Bytes(item->data.get(), static_cast<size_t>(d));
        }
    }
    return out.Flush() ? PldStatus::Ok : PldStatus::WriteFailed;
}

// path has been moved from when temp_ is built, so temp_ uses path_, which must be declared before
// it. The temporary name is in the target's own folder.
CPlenarFileWriter::CPlenarFileWriter(std::string path)
    : path_(std::move(path)), temp_(path_ + ".$$$")
{
}

CPlenarFileWriter::~CPlenarFileWriter()
{
    // Without a successful Commit the temporary file is removed, after closing it. created_ keeps
    // the destructor from removing a file of that name that Open could not open.
    if (file_.isOpen()) file_.close();
    if (created_ && !committed_) pfs::removeFile(temp_.c_str());
}

PldStatus CPlenarFileWriter::Open()
{
    if (pfs::isDir(path_.c_str())) return PldStatus::OpenFailed;
    if (!file_.open(temp_, pfs::OpenMode::CreateTruncate)) return PldStatus::OpenFailed;
    created_ = true;
    return PldStatus::Ok;
}

PldStatus CPlenarFileWriter::Write(const CPlenarData& data)
{
    if (!file_.isOpen()) return PldStatus::WriteFailed;
    return Write(data, file_);
}

PldStatus CPlenarFileWriter::Commit()
{
    if (!file_.isOpen()) return PldStatus::WriteFailed;
    const bool synced = file_.sync();
    // close runs even after a failed sync. The rename comes last, so until then an existing file
    // at path_ is not touched, and committed_ is set after it so that a failed rename still has
    // the temporary file removed.
    const bool closed = file_.close();
    if (!synced || !closed) return PldStatus::WriteFailed;
    if (!pfs::rename(temp_.c_str(), path_.c_str())) return PldStatus::WriteFailed;
    committed_ = true;
    return PldStatus::Ok;
}

// ---- reader --------------------------------------------------------------

PldStatus CPlenarFileReader::Read(CPlenarData& data, const std::string& path)
{
    pfs::File file;
    if (!file.open(path, pfs::OpenMode::Read)) return PldStatus::OpenFailed;
    Input in(file);
    if (!in.SizeKnown()) return PldStatus::ReadFailed;

    char tag[8];
    // Too short for the first tag means some other file, and a matching first tag without a full
    // second one means the wrong version; both are decided before data is changed.
    if (in.Remaining() < 8) return PldStatus::NotCollection;
    if (!in.Bytes(tag, 8)) return in.Fault();
    if (std::memcmp(tag, kPldMagic, 8) != 0) return PldStatus::NotCollection;
    if (in.Remaining() < 8) return PldStatus::WrongVersion;
    if (!in.Bytes(tag, 8)) return in.Fault();
    if (std::memcmp(tag, kPldVersion, 8) != 0) return PldStatus::WrongVersion;

    int32_t settingsSize = 0;
    if (!in.I32OrZero(settingsSize)) return in.Fault();
    if (settingsSize < 0 || settingsSize > in.Remaining()) return PldStatus::Damaged;
    if (settingsSize > 0) {
        std::string block(static_cast<size_t>(settingsSize), '\0');
        if (!in.Bytes(block.data(), block.size())) return in.Fault();
        // Parsing starts from a copy of the current settings, which supplies the fields a short
        // block lacks; the copy replaces them only if the block parses.
        CollectionSettings settings = data.settings;
        if (!ParseSettings(block, settings)) return PldStatus::Damaged;
        data.settings = std::move(settings);
    }

    int32_t pageCount = 0;
    if (!in.I32OrZero(pageCount)) return in.Fault();
    // Every page record takes at least its 4-byte size.
    if (pageCount < 0 || static_cast<int64_t>(pageCount) * 4 > in.Remaining())
        return PldStatus::Damaged;
    // Pages are added behind those already in the live list, and pages read before an error stay
    // there, so the caller empties the list when it is to hold the file's pages alone.
    CollectionPageList& pages = data.Pages();
    for (int32_t i = 0; i < pageCount; ++i) {
        int32_t headerSize = 0;
        if (!in.I32(headerSize)) return in.Fault();
        if (headerSize == 0) continue;
        if (headerSize < kPldPageHeaderSize) return PldStatus::Damaged;
        auto page = std::make_unique<CollectionPage>();
        if (!in.Bytes(page->reserved.data(), 8)) return in.Fault();
        // A header longer than the known one is accepted and its extra bytes skipped; a shorter
        // one is damage. Item records follow the same rule.
        if (!in.Skip(headerSize - kPldPageHeaderSize)) return in.Fault();
        pages.push_back(std::move(page));
        CollectionPage& target = *pages.back();

        int32_t itemCount = 0;
        if (!in.I32OrZero(itemCount)) return in.Fault();
        // Each item takes at least its 4-byte size, so 1000 items need 4000 bytes left. The
        // product is 64-bit, as itemCount * 4 could overflow int32_t.
        if (itemCount < 0 || static_cast<int64_t>(itemCount) * 4 > in.Remaining())
            return PldStatus::Damaged;
        for (int32_t j = 0; j < itemCount; ++j) {
            int32_t recordSize = 0;
            if (!in.I32(recordSize)) return in.Fault();
            if (recordSize == 0) continue;
            if (recordSize < kPldItemRecordSize) return PldStatus::Damaged;
            unsigned char record[kPldItemRecordSize];
            if (!in.Bytes(record, sizeof record)) return in.Fault();
            if (!in.Skip(recordSize - kPldItemRecordSize)) return in.Fault();
            auto item = std::make_unique<CollectionItem>();
            if (!ParseItem(record, *item)) return PldStatus::Damaged;
            int32_t dataLength = 0;
            if (!in.I32(dataLength)) return in.Fault();
            if (dataLength < 0 || dataLength > in.Remaining()) return PldStatus::Damaged;
            item->dataLength = dataLength;
            if (dataLength > 0) {
                // The extra byte holds the NUL that Text relies on. With length 0 data stays null,
                // and HasData is false.
                item->data.reset(new char[static_cast<size_t>(dataLength) + 1]);
                if (!in.Bytes(item->data.get(), static_cast<size_t>(dataLength)))
                    return in.Fault();
                item->data[static_cast<size_t>(dataLength)] = '\0';
            }
            target.items.push_back(std::move(item));
        }
    }
    return PldStatus::Ok;
}

// ---- the model's save and load -------------------------------------------

int CPlenarData::Save(const std::string& requested)
{
    if (IsInDataFolder(requested, startFolder_)) {
        Message("このフォルダには保存できません");
        return 1;
    }
    std::string path = requested;
    if (!HasExtensionNoCase(path, ".pld")) path += ".pld";

    CPlenarFileWriter writer(path);
    if (writer.Open() != PldStatus::Ok) {
        Message("ファイルがオープンできません");
        return 1;
    }
    PldStatus status;
    {
        // The wait object lives in this block alone, so it is gone before a message is shown.
        PlenarWait wait(ui_);
        status = writer.Write(*this);
        if (status == PldStatus::Ok) status = writer.Commit();
    }
    if (status != PldStatus::Ok) {
        Message("ファイルが書き込みできません");
        return 1;
    }
    modified_ = 0;
    return 0;
}

int CPlenarData::Load(const std::string& path)
{
    PldStatus status;
    {
        PlenarWait wait(ui_);
        status = CPlenarFileReader::Read(*this, path);
    }
    // NotCollection and WrongVersion are found before Read changes data. The default covers
    // Damaged and ReadFailed, which may leave some of the file's pages in the live list.
    switch (status) {
    case PldStatus::Ok:
        modified_ = 0;
        return 0;
    case PldStatus::OpenFailed:
        Message("ファイルがオープンできません");
        return 1;
    case PldStatus::NotCollection:
        Message("俳句集データではありません");
        modified_ = 0;
        return 1;
    case PldStatus::WrongVersion:
        Message("ファイルのバージョンが違います");
        modified_ = 0;
        return 1;
    default:
        Message("ファイルが読込みできません");
        return 1;
    }
}
