/*
 * Generates an Ed25519 key with OpenSSL and hands out its public half as PEM text and its
 * signatures as raw bytes, both as an empty string when the key or an OpenSSL call failed.
 */
#include "support/TestSigningKey.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace testsupport {

TestSigningKey::TestSigningKey() { key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }

TestSigningKey::~TestSigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string TestSigningKey::publicPem() const
{
    std::string out;
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return out;
    if (key_ && PEM_write_bio_PUBKEY(bio, static_cast<EVP_PKEY*>(key_)) == 1) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        // The bytes belong to bio, so they are copied out before it is freed.
        if (n > 0) out.assign(data, static_cast<size_t>(n));
    }
    BIO_free(bio);
    return out;
}

std::string TestSigningKey::sign(const std::string& bytes) const
{
    std::string out;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || !key_) {
        EVP_MD_CTX_free(ctx);
        return out;
    }
    // n goes in as the room in sig and comes back as the length written.
    size_t n = 64;
    unsigned char sig[64];
    // Ed25519 does its own hashing, so no digest is named and the message goes through in one
    // call.
    if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) == 1 &&
        EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1)
        out.assign(reinterpret_cast<char*>(sig), n);
    EVP_MD_CTX_free(ctx);
    return out;
}

}  // namespace testsupport
