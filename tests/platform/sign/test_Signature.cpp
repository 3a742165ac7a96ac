// The detached-signature check of downloaded packages: a signature made by
// the publisher's key passes; every other combination of key, signature and
// file is refused with its own code.
#include <gtest/gtest.h>

#include <string>

#include "platform/sign/Signature.h"
#include "support/TempDir.h"
#include "support/TestSigningKey.h"

using testsupport::TempDir;
using testsupport::TestSigningKey;

namespace {

// Writes packages, signatures and public keys into one temporary directory, then runs
// VerifyDetachedSignature over a table of file triples and compares the result codes. The first
// two rows are sound; each later row has one wrong input, so an unexpected code points at the
// check of that input.
TEST(DetachedSignature, OnlyThePublishersSignatureOfTheseBytesPasses)
{
    TestSigningKey publisher, other;
    ASSERT_TRUE(publisher.valid());
    ASSERT_TRUE(other.valid());
    TempDir dir;
    const std::string package = "#!/bin/sh\necho update\n";
    const std::string good = publisher.sign(package);
    ASSERT_EQ(good.size(), 64u);
    std::string flipped = good;
    // One changed bit leaves the length at 64, so this has to be refused as a mismatch, not as
    // malformed.
    flipped[10] = static_cast<char>(flipped[10] ^ 0x01);

    dir.write("key.pem", publisher.publicPem());
    dir.write("other.pem", other.publicPem());
    // PEM markers around text that is no key: the file exists, so its row expects
    // kSignatureBadKey, while missing.pem, never written, expects kSignatureNoKey.
    dir.write("rsa.pem", "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n");
    dir.write("pkg", package);
    dir.write("pkg.changed", package + "\n");
    dir.write("empty", "");
    dir.write("good.sig", good);
    dir.write("flipped.sig", flipped);
    // 63 bytes here and 65 in long.sig, one either side of the 64 asserted above.
    dir.write("short.sig", good.substr(0, 63));
    dir.write("long.sig", good + "x");
    dir.write("other.sig", other.sign(package));
    // A zero-length package is still a package: its own signature must pass.
    dir.write("empty.sig", publisher.sign(""));

    struct Case {
        const char* file;
        const char* sig;
        const char* key;
        int expected;
    } cases[] = {
        {"pkg", "good.sig", "key.pem", kSignatureValid},
        {"empty", "empty.sig", "key.pem", kSignatureValid},
        {"pkg.changed", "good.sig", "key.pem", kSignatureMismatch},
        {"pkg", "flipped.sig", "key.pem", kSignatureMismatch},
        {"pkg", "other.sig", "key.pem", kSignatureMismatch},
        {"pkg", "good.sig", "other.pem", kSignatureMismatch},
        {"pkg", "short.sig", "key.pem", kSignatureMalformed},
        {"pkg", "long.sig", "key.pem", kSignatureMalformed},
        {"pkg", "missing.sig", "key.pem", kSignatureMissing},
        {"pkg", "good.sig", "missing.pem", kSignatureNoKey},
        {"pkg", "good.sig", "rsa.pem", kSignatureBadKey},
        {"pkg", "good.sig", "pkg", kSignatureBadKey},
        {"missing", "good.sig", "key.pem", kSignatureNoFile},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerifyDetachedSignature(dir.file(c.file), dir.file(c.sig), dir.file(c.key)), c.expected)
            << c.file << " " << c.sig << " " << c.key;
    }
}

}  // namespace
