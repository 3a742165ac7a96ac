// A publisher's key pair made for one test: Ed25519, generated fresh, so
// that no private key is ever kept in the tree. It writes the public key as
// the program expects it (PEM) and signs files as a publisher would (the 64
// raw signature bytes over the whole file).
#pragma once
#include <string>

namespace testsupport {

class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    bool valid() const { return key_ != nullptr; }
    // "-----BEGIN PUBLIC KEY-----" ...
    std::string publicPem() const;
    // The signature of bytes (64 bytes; empty on failure).
    std::string sign(const std::string& bytes) const;

private:
    void* key_ = nullptr;  // EVP_PKEY
};

}  // namespace testsupport
