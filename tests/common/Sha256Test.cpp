// Report digests: the published SHA-256 test vectors, so that a digest the records carry is the one
// any other tool gives for the same file.
#include <gtest/gtest.h>

#include "CaseName.hpp"
#include "TempDir.hpp"
#include "common/Sha256.hpp"

namespace quillon {
namespace {

struct DigestCase
{
    const char* name;
    std::string data;
    const char* hex;
};
QUILLON_PRINT_CASE_AS(DigestCase, c.name)

class Sha256Test : public ::testing::TestWithParam<DigestCase>
{
};

TEST_P(Sha256Test, GivesThePublishedDigest)
{
    const auto& c = GetParam();
    EXPECT_EQ(Sha256Hex(c.data), c.hex);
    testing::TempDir dir;
    dir.Write("report.txt", c.data);
    EXPECT_EQ(Sha256OfFile(dir / "report.txt").value_or("unread"), c.hex);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha256Test,
    ::testing::Values(DigestCase{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                      DigestCase{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                      // 56 bytes: the padding needs a second block.
                      DigestCase{"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                                 "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
                      DigestCase{"a_million_a", std::string(1000000, 'a'),
                                 "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
                      DigestCase{"bytes_with_nul_and_crlf", std::string("Pass\0\r\n", 7),
                                 "02660a8ecfc0ad6376065a03e00376902b321deea767bd8b004ef7989c40b105"}),
    testing::CaseName<DigestCase>);

TEST(Sha256OfFile, AFileThatCannotBeReadHasNoDigest)
{
    testing::TempDir dir;
    EXPECT_FALSE(Sha256OfFile(dir / "missing.txt").has_value());
}

}  // namespace
}  // namespace quillon
