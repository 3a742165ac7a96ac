// Reading a search pattern into units and segments; see TextPattern.h.
#include "base/core/TextPattern.h"

#include "base/core/SjisText.h"

namespace {

// The decimal number after "*(", read as atoi reads it (leading blanks and a
// sign allowed, reading stops at the first non-digit) but saturating instead
// of overflowing: any value beyond the gap sizes is refused the same way.
int32_t readGapSize(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value < 1000000) value = value * 10 + (*p - '0');
        ++p;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

int32_t addSaturated(int32_t a, int32_t b) {
    int64_t sum = static_cast<int64_t>(a) + b;
    return sum > kGapUnbounded ? kGapUnbounded : static_cast<int32_t>(sum);
}

// Collects units and segments as the reader produces them. The kind of each
// unit is known here, so a literal whose lead byte happens to equal a
// wildcard's (0xFD-0xFF, not used by CP932) is never taken for one.
class Builder {
public:
    Builder(PatternUnit* units, PatternSegment* segs) : units_(units), segs_(segs) {}

    int32_t units() const { return count_; }
    int32_t segments() const { return segCount_; }
    int32_t literals() const { return literals_; }

    // False when the unit would be the 512th.
    bool literal(uint8_t lead, uint8_t trail) {
        if (count_ >= kMaxPatternUnits) return false;
        if (kind_ != Literal) {
            open(kSegmentLiteral, count_, 0);
            kind_ = Literal;
        }
        segs_[segCount_ - 1].second += 1;
        units_[count_++] = PatternUnit{lead, trail};
        ++literals_;
        return true;
    }

    // "*" (n = 0) or "*(n)".
    bool star(int32_t n) {
        if (count_ >= kMaxPatternUnits) return false;
        openGap(kSegmentGap);
        PatternSegment& s = segs_[segCount_ - 1];
        s.second = n > 0 ? addSaturated(s.second, n) : kGapUnbounded;
        units_[count_++] = PatternUnit{kUnitStar, static_cast<uint8_t>(n)};
        return true;
    }

    bool question() {
        if (count_ >= kMaxPatternUnits) return false;
        openGap(kSegmentGap);
        PatternSegment& s = segs_[segCount_ - 1];
        s.first = addSaturated(s.first, 1);
        s.second = addSaturated(s.second, 1);
        units_[count_++] = PatternUnit{kUnitQuestion, 0};
        return true;
    }

    // "**": a gap to the end of the text, unless it continues a gap (after
    // "?" it leaves a plain gap with an unbounded maximum).
    bool toEnd() {
        if (count_ >= kMaxPatternUnits) return false;
        openGap(kSegmentToEnd);
        segs_[segCount_ - 1].second = kGapUnbounded;
        units_[count_++] = PatternUnit{kUnitToEnd, 0};
        return true;
    }

    void finish() { open(kSegmentEnd, 0, 0); }

private:
    enum Kind { None, Gap, Literal };

    void open(int32_t type, int32_t first, int32_t second) {
        segs_[segCount_++] = PatternSegment{type, first, second};
    }
    void openGap(int32_t type) {
        if (kind_ != Gap) {
            open(type, 0, 0);
            kind_ = Gap;
        }
    }

    PatternUnit* units_;
    PatternSegment* segs_;
    int32_t count_ = 0;
    int32_t segCount_ = 0;
    int32_t literals_ = 0;
    Kind kind_ = None;
};

// What the previous unit was, for the rules on what may follow a gap.
enum class Prev { Other, Star, ToEnd, Bounded };

}  // namespace

int32_t ParseTextPattern(const char* text, int normalise, int literal, PatternUnit* units,
                         int32_t* unitCount, PatternSegment* segments, int32_t* segmentCount) {
    if (text == nullptr || text[0] == '\0') return kPatternEmpty;
    Builder b(units, segments);
    Prev prev = Prev::Other;

    // A one-byte literal, in its full-width form when normalising.
    auto addLiteral = [&](uint8_t lead, uint8_t trail) {
        if (normalise && trail == 0) {
            char buf[2] = {static_cast<char>(lead), 0};
            if (CharToFullWidth(buf) == 2)
                return b.literal(static_cast<uint8_t>(buf[0]), static_cast<uint8_t>(buf[1]));
        }
        return b.literal(lead, trail);
    };

    const char* p = text;
    while (*p != '\0') {
        const uint8_t c = static_cast<uint8_t>(p[0]);
        const uint8_t next = static_cast<uint8_t>(p[1]);
        bool stored = true;
        if (!SjisSingleByte(c)) {
            if (next == 0) break;  // a lead byte cut off by the end
            stored = b.literal(c, next);
            p += 2;
            prev = Prev::Other;
        } else if (literal) {
            stored = addLiteral(c, 0);
            p += 1;
            prev = Prev::Other;
        } else if (c == '\\' && (next == '?' || next == '*' || next == '(' || next == '\\')) {
            stored = addLiteral(next, 0);
            p += 2;
            prev = Prev::Other;
        } else if (c == '*' && next == '(') {
            const char* close = p + 2;
            while (*close != '\0' && *close != ')') ++close;
            if (*close != ')') return kPatternNoClosing;
            const int32_t n = readGapSize(p + 2);
            if (n < 1 || n > 255) return kPatternBadGapSize;
            stored = b.star(n);
            p = close + 1;
            prev = Prev::Bounded;
        } else if (c == '*' && next == '*') {
            stored = b.toEnd();
            p += 2;
            prev = Prev::ToEnd;
        } else if (c == '?') {
            if (prev != Prev::Other) return kPatternQuestionAfterGap;
            stored = b.question();
            p += 1;
        } else if (c == '\\') {
            return kPatternBadEscape;
        } else if (c == '*') {
            if (prev == Prev::ToEnd || prev == Prev::Bounded) return kPatternStarAfterGap;
            stored = b.star(0);
            p += 1;
            prev = Prev::Star;
        } else {
            stored = addLiteral(c, 0);
            p += 1;
            prev = Prev::Other;
        }
        if (!stored) return kPatternTooLong;
    }
    if (b.literals() == 0) return kPatternNoLiteral;
    b.finish();
    *unitCount = b.units();
    *segmentCount = b.segments();
    return b.literals();
}
