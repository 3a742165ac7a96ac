/*
 * Verifies an Ed25519 signature over a whole file with OpenSSL. The key is checked first, then the
 * signature file, then the signed file, and the first step that fails decides the result: a
 * missing key is reported even when the signature is missing too. Only the final EVP_DigestVerify
 * call can lead to kSignatureValid.
 */
#include "platform/sign/Signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/mman.h>

#include <memory>

#include "platform/fs/Fs.h"

namespace {

constexpr size_t kSignatureBytes = 64;
// A PEM public key is a few hundred bytes; anything far larger is not one.
constexpr int64_t kKeyFileMax = 64 * 1024;

// This and the next two are unique_ptr deleters, so every early return in VerifyDetachedSignature
// frees the OpenSSL objects made so far.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// The file's bytes, mapped read-only for the one-shot check (Ed25519 signs
// the whole message, not a running digest).
class MappedFile {
public:
    bool open(const std::string& path)
    {
        if (!file_.open(path, pfs::OpenMode::Read)) return false;
        const int64_t n = file_.size();
        if (n < 0) return false;
        size_ = static_cast<size_t>(n);
        // mmap refuses a length of 0, so an empty file opens with data_ left null, and the
        // destructor then has nothing to unmap.
        if (size_ == 0) return true;
        void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file_.fd(), 0);
        if (p == MAP_FAILED) return false;
        data_ = p;
        return true;
    }
    ~MappedFile()
    {
        if (data_) munmap(data_, size_);
    }
    const unsigned char* data() const { return static_cast<const unsigned char*>(data_); }
    size_t size() const { return size_; }

private:
    pfs::File file_;
    void* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

int VerifyDetachedSignature(const std::string& file, const std::string& signatureFile,
                            const std::string& publicKeyFile)
{
    pfs::Stat st;
    if (!pfs::stat(publicKeyFile, st) || st.type != pfs::FileType::File) return kSignatureNoKey;
    if (st.size > kKeyFileMax) return kSignatureBadKey;
    std::string pem;
    if (!pfs::readFile(publicKeyFile, pem)) return kSignatureNoKey;
    // The BIO reads pem in place without copying it, so pem must outlive it.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return kSignatureBadKey;
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return kSignatureBadKey;

    if (!pfs::stat(signatureFile, st) || st.type != pfs::FileType::File) return kSignatureMissing;
    if (st.size != static_cast<int64_t>(kSignatureBytes)) return kSignatureMalformed;
    std::string signature;
    if (!pfs::readFile(signatureFile, signature)) return kSignatureMissing;
    // Checked again on the bytes actually read, since the file may have changed after stat.
    if (signature.size() != kSignatureBytes) return kSignatureMalformed;

    MappedFile message;
    if (!message.open(file)) return kSignatureNoFile;

    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return kSignatureMismatch;
    // Stands in for the null data() of an empty file; the length passed is still 0.
    static const unsigned char kEmpty[1] = {0};
    const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                    signature.size(), message.size() ? message.data() : kEmpty, message.size());
    // 1 alone means a match; 0 and negative results both become a mismatch.
    return ok == 1 ? kSignatureValid : kSignatureMismatch;
}
