// CP932 text to and from QString. Never build a QString from a narrow
// literal or a CP932 buffer any other way.
#pragma once
#include <QString>
#include <string>
#include <string_view>

// CP932 bytes as a QString; invalid bytes become U+FFFD.
QString qFromCp932(std::string_view text);
// A QString as CP932 bytes. ok (when given) tells whether every character
// had a CP932 code; characters without one are left out.
std::string qToCp932(const QString& text, bool* ok = nullptr);
