// The package download against the loopback test server: the whole file
// arrives under its name only, redirects lead only to http or https, other
// schemes are refused, and a failure, a stall or a cancel halfway leaves no
// partial file (and an older file of that name as it was).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/fs/FaultSeam.h"
#include "platform/net/Download.h"
#include "platform/net/H_Http.h"
#include "support/HttpBounds.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

using testsupport::TempDirTest;
using testsupport::TestHttpExchange;
using testsupport::TestHttpServer;

namespace {

const std::string kPackage(200000, 'p');

class DownloadTest : public TempDirTest {
protected:
    void SetUp() override
    {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        SetHttpTransportOptions(testsupport::TransportForLoad());
    }
    void TearDown() override { SetHttpTransportOptions(HttpTransportOptions{}); }

    std::string target() const { return dir.file("pkg.bin"); }
    bool leftovers() const { return dir.exists("pkg.bin.part"); }

    static void Serve(TestHttpExchange& ex)
    {
        const std::string& t = ex.request().target;
        if (t == "/pkg") ex.reply(200, kPackage);
        else if (t == "/moved") ex.reply(302, "", "Location: /pkg\r\n");
        else if (t == "/to-ftp") ex.reply(302, "", "Location: ftp://127.0.0.1/pkg\r\n");
        else if (t == "/to-file") ex.reply(301, "", "Location: file:///etc/hostname\r\n");
        else if (t == "/loop") ex.reply(302, "", "Location: /loop\r\n");
        else if (t == "/gone") ex.reply(404, "no such file");
        else if (t == "/broken") ex.reply(500, "server error");
        else if (t == "/stall") ex.stall();
        else if (t == "/half") {
            // Half the announced bytes, then nothing more.
            ex.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPackage.size()) +
                    "\r\nConnection: close\r\n\r\n");
            ex.send(kPackage.substr(0, kPackage.size() / 2));
            ex.stall();
        }
    }
};

TEST_F(DownloadTest, TheWholeFileArrivesUnderItsName)
{
    TestHttpServer server(Serve);
    ASSERT_TRUE(server.listening());
    for (const char* path : {"/pkg", "/moved"}) {
        int64_t lastDone = 0, lastTotal = 0;
        uint32_t status = 0;
        EXPECT_EQ(DownloadToFile(server.url(path), target(),
                                 [&](int64_t done, int64_t total) {
                                     lastDone = done;
                                     lastTotal = total;
                                     return true;
                                 },
                                 &status),
                  kDownloadDone)
            << path;
        EXPECT_EQ(status, 200u);
        EXPECT_EQ(dir.read("pkg.bin"), kPackage);
        EXPECT_EQ(lastDone, static_cast<int64_t>(kPackage.size()));
        EXPECT_EQ(lastTotal, static_cast<int64_t>(kPackage.size()));
        EXPECT_FALSE(leftovers());
    }
}

TEST_F(DownloadTest, FailuresLeaveNoPartialFileAndKeepTheOlderOne)
{
    TestHttpServer server(Serve);
    ASSERT_TRUE(server.listening());
    struct Case {
        std::string url;
        int expected;
        bool stalls = false;  // ended by the stall time-out: a short one of its own
    } cases[] = {
        {"ftp://127.0.0.1/pkg", kDownloadRefused},
        {"file:///etc/hostname", kDownloadRefused},
        {"", kDownloadRefused},
        {server.url("/to-ftp"), kDownloadFailed},
        {server.url("/to-file"), kDownloadFailed},
        {server.url("/loop"), kDownloadFailed},
        {server.url("/gone"), kDownloadBadStatus},
        {server.url("/broken"), kDownloadBadStatus},
        {server.url("/stall"), kDownloadFailed, true},
        {server.url("/half"), kDownloadFailed, true},
        {"http://127.0.0.1:" + std::to_string(testsupport::ClosedLoopbackPort()) + "/pkg", kDownloadFailed},
    };
    for (const Case& c : cases) {
        HttpTransportOptions o = testsupport::TransportForLoad();
        if (c.stalls) o.stallTimeoutMs = 1000;
        SetHttpTransportOptions(o);
        dir.write("pkg.bin", "older");
        EXPECT_EQ(DownloadToFile(c.url, target(), {}), c.expected) << c.url;
        EXPECT_EQ(dir.read("pkg.bin"), "older") << c.url;
        EXPECT_FALSE(leftovers()) << c.url;
    }
}

TEST_F(DownloadTest, ACancelHalfwayLeavesNothing)
{
    TestHttpServer server(Serve);
    ASSERT_TRUE(server.listening());
    int64_t seen = 0;
    EXPECT_EQ(DownloadToFile(server.url("/half"), target(),
                             [&](int64_t done, int64_t) {
                                 seen = done;
                                 return done == 0;  // stop once bytes have come
                             }),
              kDownloadCancelled);
    EXPECT_GT(seen, 0);
    EXPECT_LT(seen, static_cast<int64_t>(kPackage.size()));
    EXPECT_FALSE(dir.exists("pkg.bin"));
    EXPECT_FALSE(leftovers());
}

TEST_F(DownloadTest, AFullDiskLeavesNoPartialFile)
{
    TestHttpServer server(Serve);
    ASSERT_TRUE(server.listening());
    pfs::fault::Scope seam;
    pfs::fault::failAt(pfs::fault::Op::Write, 1, ENOSPC, -1);
    EXPECT_EQ(DownloadToFile(server.url("/pkg"), target(), {}), kDownloadWriteFailed);
    pfs::fault::reset();
    EXPECT_FALSE(dir.exists("pkg.bin"));
    EXPECT_FALSE(leftovers());
}

}  // namespace
