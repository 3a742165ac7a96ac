// The mail-address check as a table of CP932 addresses and domain lists:
// the order of the shape tests, at-signs found by whole characters, the
// domain list's splitting, trimming and case folding, and the messages.
#include <gtest/gtest.h>

#include <string>

#include "data/MailAddress.h"

namespace {

TEST(CheckMailAddress, ShapeAndDomains)
{
    const char* const kList = "@example.jp, \"@Brisel.Example\" ,\t　@mobile.jp";
    struct Case {
        const char* list;
        const char* address;
        int32_t result;
    } cases[] = {
        {nullptr, "taro@anywhere.example", 0},
        {"", "taro@anywhere.example", 0},
        {nullptr, "taro", -2},
        {nullptr, "", -2},
        // The full-width at-sign is not one.
        {nullptr, "taro\x81\x97" "example.jp", -2},
        // "ァ" is 83 40: its second byte is not an at-sign.
        {nullptr, "\x83\x40taro@example.jp", 0},
        {nullptr, "\x83\x40", -2},
        {nullptr, "a@b@c", -3},
        {nullptr, "@@", -3},
        {nullptr, "@example.jp", -4},
        {nullptr, "taro@", -5},
        {nullptr, "@", -4},
        {kList, "taro@example.jp", 0},
        {kList, "taro@EXAMPLE.JP", 0},
        {kList, "taro@brisel.example", 0},
        {kList, "taro@mobile.jp", 0},
        {kList, "taro@sub.example.jp", -1},
        {kList, "taro@example.jp.evil", -1},
        {kList, "taro@example.j", -1},
        {kList, "taro@other.jp", -1},
        // The shape comes first, whatever the list.
        {kList, "taro", -2},
        {kList, "@example.jp", -4},
        // Entries are written from the at-sign on.
        {"example.jp", "taro@example.jp", -1},
        // A comma inside double quotes does not split.
        {"\"@a.jp,x\"", "taro@a.jp", -1},
        {"\"@a.jp,x\"", "taro@a.jp,x", 0},
        // Letters inside a double-byte character are not folded: "ア" 83 41
        // and "ャ" 83 61 differ.
        {"@\x83\x41.jp", "taro@\x83\x61.jp", -1},
        {"@\x83\x41.jp", "taro@\x83\x41.JP", 0},
    };
    for (const Case& c : cases) {
        std::string message = "unchanged";
        EXPECT_EQ(CheckMailAddress(c.list, c.address, &message), c.result)
            << (c.list ? c.list : "(null)") << " / " << c.address;
        if (c.result == 0) {
            EXPECT_EQ(message, "unchanged");
        }
    }
}

TEST(CheckMailAddress, Messages)
{
    struct Case {
        const char* list;
        const char* address;
        std::string message;
    } cases[] = {
        {"@a.jp,@b.jp", "x@c.jp", "対象外のドメイン名('@'以降)です。\n対象のドメインは\n@a.jp,@b.jp\nです。"},
        {nullptr, "x", "'@'が含まれていません。"},
        {nullptr, "x@@y", "'@'が２つ以上あります。"},
        {nullptr, "@y", "ユーザ名('@'より前)がありません。"},
        {nullptr, "x@", "ドメイン名('@'より後)がありません。"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_LT(CheckMailAddress(c.list, c.address, &message), 0);
        EXPECT_EQ(message, c.message) << c.address;
        EXPECT_LT(CheckMailAddress(c.list, c.address, nullptr), 0);
    }
}

}  // namespace
