/*
 * Converts CP932 bytes to a QString and back, converting the whole text at once and falling back
 * to a lossy path only when that fails.
 */
#include "platform/text/qt/QtText.h"

#include "platform/text/Cp932.h"

QString qFromCp932(std::string_view text)
{
    std::u16string u;
    if (cp932::toUtf16(text, u))
        return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
    return QString::fromUtf8(cp932::toUtf8Lossy(text));
}

std::string qToCp932(const QString& text, bool* ok)
{
    std::string out;
    std::u16string_view u(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<size_t>(text.size()));
    if (cp932::fromUtf16(u, out)) {
        if (ok) *ok = true;
        return out;
    }
    // Convert character by character, leaving out what CP932 cannot hold.
    out.clear();
    bool all = true;
    std::string piece;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate is taken together with the unit after it, so a character CP932 lacks is
        // left out whole, never as half a pair; one at the very end goes alone.
        qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        std::u16string_view one(reinterpret_cast<const char16_t*>(text.utf16()) + i,
                                static_cast<size_t>(n));
        if (cp932::fromUtf16(one, piece))
            out += piece;
        else
            all = false;
        i += n - 1;
    }
    if (ok) *ok = all;
    return out;
}
