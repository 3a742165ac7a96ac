// Checks a detached signature of a downloaded file against a publisher's
// public key, so that nothing downloaded is started unless the publisher
// signed exactly these bytes.
//
// The scheme is Ed25519 (RFC 8032, OpenSSL's implementation): the signature
// file holds the 64 raw signature bytes over the whole file, as
//   openssl pkeyutl -sign -rawin -inkey key.pem -in file -out file.sig
// writes it; the key file is the public key in PEM ("BEGIN PUBLIC KEY").
// Paths are CP932, read through platform/fs.
#pragma once
#include <string>

// Results of VerifyDetachedSignature; every failure leaves the file
// unverified.
enum SignatureCheck : int {
    kSignatureValid = 0,
    kSignatureNoKey = 1,         // the public key file cannot be read
    kSignatureBadKey = 2,        // it holds no Ed25519 public key
    kSignatureMissing = 3,       // the signature file cannot be read
    kSignatureMalformed = 4,     // it does not hold exactly 64 bytes
    kSignatureNoFile = 5,        // the signed file cannot be read
    kSignatureMismatch = 6,      // the signature does not match the file and key
};

int VerifyDetachedSignature(const std::string& file, const std::string& signatureFile,
                            const std::string& publicKeyFile);

