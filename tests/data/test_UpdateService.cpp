// The update service's request and reply, and the names the package is
// kept under: the template filled in one pass with the manuals' versions
// encoded, the reply's keys, plain file names from hostile addresses, the
// signature's address and the cache folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "data/UpdateService.h"

namespace {

TEST(UpdateService, TheTemplateIsFilledInOnePass)
{
    const int32_t numbers[5] = {1, 2, 3, 70, 4};
    struct Case {
        const char* tmpl;
        const char* word;
        const char* pdf;
        const char* expected;
    } cases[] = {
        {"http://h/u.cgi?a=**vn1**&b=**vn2**&c=**vn3**&t=**vt**&n=**vtn**", "", "", "http://h/u.cgi?a=01&b=02&c=03&t=70&n=04"},
        {"?w=**DocVerWord**&p=**DocVerPdf**", "DOC_Ver.01.00.00", "", "?w=DOC_Ver.01.00.00&p="},
        // What a version file holds cannot change the address.
        {"?w=**DocVerWord**&p=**DocVerPdf**", "1 0&x=y#z", "版/2", "?w=1%200%26x%3Dy%23z&p=%94%C5%2F2"},
        // A version holding a placeholder is not searched again.
        {"?w=**DocVerWord**&p=**DocVerPdf**", "**DocVerPdf**", "x", "?w=**DocVerPdf**&p=x"},
        {"**vn1****vn1**/表**vt**", "", "", "0101/表70"},
        {"", "a", "b", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FillUpdateTemplate(c.tmpl, numbers, c.word, c.pdf), c.expected) << c.tmpl;
}

TEST(UpdateService, TheReplysKeys)
{
    const UpdateReply r = ReadUpdateReply("*Status=1\r\r\n*Msg=新しい版です。\\n更新して下さい。\r\r\n"
                                          "*UpDtUrl=http://h/pkg.run\r\r\n*NewPgVer=1.03\r\r\n");
    EXPECT_EQ(r.status, "1");
    EXPECT_EQ(r.message, "新しい版です。\n更新して下さい。");
    EXPECT_EQ(r.url, "http://h/pkg.run");
    EXPECT_EQ(r.newVersion, "1.03");

    // A key on the first line counts; missing keys are empty.
    const UpdateReply first = ReadUpdateReply("*Status=2\n*Msg=m\n");
    EXPECT_EQ(first.status, "2");
    EXPECT_EQ(first.url, "");
    EXPECT_EQ(first.newVersion, "");
}

TEST(UpdateService, ThePackageKeepsAPlainName)
{
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/dl/Kestrin-1.03.run", "Kestrin-1.03.run"},
        {"https://h/dl/pkg.run?session=1#top", "pkg.run"},
        {"http://h/dl/a%20b.run", "a b.run"},
        {"http://h/dl/..%2F..%2F.bashrc", ".bashrc"},
        {"http://h/dl/x%5C..%5Cevil.sh", "evil.sh"},
        {"http://h/dl/..", kUpdatePackageDefaultName},
        {"http://h/dl/%2E%2E", kUpdatePackageDefaultName},
        {"http://h/dl/", kUpdatePackageDefaultName},
        {"http://h", kUpdatePackageDefaultName},
        {"http://h/a%0Ab", kUpdatePackageDefaultName},
        {"http://h/%E6%9B%B4%E6%96%B0.run", "更新.run"},  // UTF-8 in the address, CP932 here
        {"http://h/%FF%FE.run", kUpdatePackageDefaultName},
    };
    for (const Case& c : cases) EXPECT_EQ(UpdatePackageName(c.url), c.name) << c.url;
    EXPECT_EQ(UpdatePackageName("http://h/" + std::string(201, 'a')), kUpdatePackageDefaultName);
}

TEST(UpdateService, TheSignatureLiesBesideThePackage)
{
    EXPECT_EQ(UpdateSignatureUrl("http://h/pkg.run"), "http://h/pkg.run.sig");
    EXPECT_EQ(UpdateSignatureUrl("http://h/pkg.run?v=2"), "http://h/pkg.run.sig?v=2");
    EXPECT_EQ(UpdateSignatureUrl("http://h/pkg.run#x"), "http://h/pkg.run.sig#x");
}

TEST(UpdateService, TheCacheFolderFollowsTheDesktopsRule)
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string oldXdg = xdg ? xdg : "", oldHome = home ? home : "";
    setenv("XDG_CACHE_HOME", "/tmp/cache/", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(UpdateCacheFolder(), "/tmp/cache/Kestrin/update");
    setenv("XDG_CACHE_HOME", "relative", 1);  // only an absolute path counts
    EXPECT_EQ(UpdateCacheFolder(), "/home/u/.cache/Kestrin/update");
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(UpdateCacheFolder(), "/home/u/.cache/Kestrin/update");
    unsetenv("HOME");
    EXPECT_EQ(UpdateCacheFolder(), "");
    if (xdg) setenv("XDG_CACHE_HOME", oldXdg.c_str(), 1);
    if (home) setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
