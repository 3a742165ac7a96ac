// The program update's world for a test: a program folder of version
// 1.02.03 β04, the loopback update service (information page, update CGI,
// package and signature), a publisher key made for the test and set as the
// key to check against, the registry and the cache folder inside the
// program folder, the progress window faked and every message scripted.
//
// The package is a stand-in script that records in the program folder
// (its working folder) that it ran.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/AppTestSupport.h"
#include "childdlg/MsgPorts.h"
#include "data/OnlineSettings.h"
#include "data/RegistryEntries.h"
#include "data/Settings.h"
#include "data/VersionFile.h"
#include "platform/net/H_Http.h"
#include "platform/ui/port/UiPort.h"
#include "support/FakeProgressWindow.h"
#include "support/HttpBounds.h"
#include "support/TestHttpServer.h"
#include "support/TestSigningKey.h"
#include "support/qt/GuiTest.h"

namespace updatetest {

using testsupport::TestHttpExchange;

const std::string kScript = "#!/bin/sh\necho ran >> ran.txt\n";
const char kPackagePath[] = "/dl/update.sh";

class UpdateService {
public:
    UpdateService() : server([this](TestHttpExchange& ex) { serve(ex); }) {}

    std::string offer() const
    {
        return "*Status=1\n*Msg=新しいKestrin 1.03 があります。\n*UpDtUrl=" + server.url(kPackagePath) +
               "\n*NewPgVer=01.03.00\n";
    }
    // What the update CGI answers: a status and a body, or a stall.
    void answer(int status, const std::string& body, bool stall = false)
    {
        std::lock_guard<std::mutex> g(lock);
        updateStatus = status;
        updateBody = body;
        stallUpdate = stall;
    }
    void setPackage(const std::string& bytes, const std::string* sig, bool half = false)
    {
        std::lock_guard<std::mutex> g(lock);
        package = bytes;
        hasSignature = sig != nullptr;
        signature = sig ? *sig : "";
        halfPackage = half;
    }
    // Run when the signature is asked for; the signature is then held
    // back until the client gives up.
    void holdSignatureWith(std::function<void()> hold)
    {
        std::lock_guard<std::mutex> g(lock);
        holdSignature = std::move(hold);
    }
    // The requests to the update CGI so far.
    std::vector<std::string> updateRequests() const
    {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            if (r.target.rfind("/update", 0) == 0) out.push_back(r.target);
        return out;
    }

    testsupport::TestHttpServer server;

private:
    void serve(TestHttpExchange& ex)
    {
        std::unique_lock<std::mutex> g(lock);
        const std::string& t = ex.request().target;
        if (t == "/info") {
            const std::string body = "<html><body>\n*UpdateCgi=" + server.url("/update") +
                                     "?v=**vn1**.**vn2**.**vn3**&t=**vt**&b=**vtn**&w=**DocVerWord**&p=**DocVerPdf**"
                                     "<br>\n</body></html>\n";
            g.unlock();
            ex.reply(200, body);
        } else if (t.rfind("/update", 0) == 0) {
            const bool stall = stallUpdate;
            const int status = updateStatus;
            const std::string body = updateBody;
            g.unlock();
            if (stall) ex.stall();
            else ex.reply(status, body);
        } else if (t == kPackagePath) {
            const std::string bytes = package;
            const bool half = halfPackage;
            g.unlock();
            if (!half) {
                ex.reply(200, bytes);
                return;
            }
            ex.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) +
                    "\r\nConnection: close\r\n\r\n");
            ex.send(bytes.substr(0, bytes.size() / 2));
            ex.stall();
        } else if (t == std::string(kPackagePath) + ".sig" && hasSignature) {
            const std::string sig = signature;
            const std::function<void()> hold = holdSignature;
            g.unlock();
            if (hold) {
                hold();
                ex.stall();
                return;
            }
            ex.reply(200, sig);
        } else {
            g.unlock();
            ex.reply(404, "not found");
        }
    }

    mutable std::mutex lock;
    int updateStatus = 200;
    std::string updateBody;
    bool stallUpdate = false;
    std::string package;
    std::string signature;
    bool hasSignature = true;
    bool halfPackage = false;
    std::function<void()> holdSignature;
};

// Environment and settings of the update for one test (the program folder
// being the current folder, settings loaded).
class UpdateWorld {
public:
    explicit UpdateWorld(const std::string& programFolder) : folder_(programFolder)
    {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        const char* xdg = std::getenv("XDG_CACHE_HOME");
        hadXdg_ = xdg != nullptr;
        if (xdg) oldXdg_ = xdg;
        setenv("XDG_CACHE_HOME", (folder_ + "/cache").c_str(), 1);
        EXPECT_EQ(MakeVersionFile((folder_ + "/version.dat").c_str(), 1, 2, 3, kStageBeta, 4), 0);
        std::filesystem::create_directories(folder_ + "/reg");
        SetRegistryFiles((folder_ + "/system.ini").c_str(), (folder_ + "/reg/user.ini").c_str());
        SetHttpTransportOptions(testsupport::TransportForLoad());
        std::FILE* f = std::fopen(keyFile().c_str(), "wb");
        const std::string pem = key.publicPem();
        if (f) {
            std::fwrite(pem.data(), 1, pem.size(), f);
            std::fclose(f);
        }
        SetSettingText(kSetUpdateKeyFile, keyFile().c_str());
        SetSettingText(kSetInfoUrl, service.server.url("/info").c_str());
        ResetOnlineSettings();
        InstallMsgDlgPorts();
        previous_ = uiport::ports().progress.exchange(&progress);
        service.answer(200, service.offer());
        const std::string sig = key.sign(kScript);
        service.setPackage(kScript, &sig);
    }
    ~UpdateWorld()
    {
        uiport::ports().progress.store(previous_);
        RemoveMsgDlgPorts();
        ResetOnlineSettings();
        SetHttpTransportOptions(HttpTransportOptions{});
        SetRegistryFiles(nullptr, nullptr);
        if (hadXdg_) setenv("XDG_CACHE_HOME", oldXdg_.c_str(), 1);
        else unsetenv("XDG_CACHE_HOME");
    }

    std::string keyFile() const { return folder_ + "/publisher.pem"; }
    std::string workFile() const { return folder_ + "/$$$UpDn$$$/update.sh"; }
    std::string cacheFile() const { return folder_ + "/cache/Kestrin/update/update.sh"; }
    std::string ranFile() const { return folder_ + "/ran.txt"; }
    bool exists(const std::string& path) const { return std::filesystem::exists(path); }
    // Waits (bounded) until the stand-in package has written its record.
    bool packageRan() const
    {
        return testsupport::waitFor([this] { return testsupport::readFile(ranFile()) == "ran\n"; });
    }

    testsupport::TestSigningKey key;
    UpdateService service;
    testsupport::FakeProgressWindow progress;

private:
    std::string folder_;
    std::string oldXdg_;
    bool hadXdg_ = false;
    uiport::ProgressWindow* previous_ = nullptr;
};

}  // namespace updatetest
