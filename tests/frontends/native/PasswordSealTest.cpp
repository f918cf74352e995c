// Sealing passwords under the per-user key: what opens, under which context,
// the form from before the binding, and how the key file is made and when it
// is refused.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontends/native/PasswordSeal.h"
#include "tests/support/TempDir.h"

namespace {

using kiv::PasswordSeal;

constexpr std::string_view kContext = "Caldrin password/Users/6158/password";

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PasswordSealTest : public ::testing::Test {
  protected:
    std::string KeyFile() const { return dir_ / "data/Caldrin/seal.key"; }

    kiv::test::TempDir dir_;
    PasswordSeal seal_{KeyFile()};
    std::string error_;
};

TEST_F(PasswordSealTest, SealedPasswordOpensAgain) {
    for (const std::string& password :
         {std::string(), std::string("4711"), std::string("p\xc3\xa4ss w\0rd", 10),
          std::string(5000, 'x')}) {
        SCOPED_TRACE(password.size());
        std::string sealed;
        ASSERT_TRUE(seal_.Seal(password, kContext, sealed, error_)) << error_;
        EXPECT_EQ(sealed.size(), password.size() + PasswordSeal::kOverhead);
        std::string opened = "left over";
        ASSERT_TRUE(seal_.Unseal(sealed, kContext, opened, error_)) << error_;
        EXPECT_EQ(opened, password);
    }
}

TEST_F(PasswordSealTest, EverySealDrawsAFreshNonce) {
    std::string first;
    std::string second;
    ASSERT_TRUE(seal_.Seal("same", kContext, first, error_));
    ASSERT_TRUE(seal_.Seal("same", kContext, second, error_));
    EXPECT_NE(first.substr(1, 24), second.substr(1, 24));
    EXPECT_NE(first, second);
}

TEST_F(PasswordSealTest, KeyFileIsMadeOwnerOnlyOnFirstSeal) {
    EXPECT_EQ(ModeOf(KeyFile()), 0u);
    std::string sealed;
    ASSERT_TRUE(seal_.Seal("4711", kContext, sealed, error_));
    EXPECT_EQ(ModeOf(KeyFile()), 0600u);
    EXPECT_EQ(ModeOf(dir_ / "data/Caldrin"), 0700u);
    EXPECT_EQ(Bytes(KeyFile()).size(), PasswordSeal::kKeyBytes);
    // Nothing is left of the temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "data/Caldrin"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(PasswordSealTest, SealedValueThatWasChangedDoesNotOpen) {
    std::string sealed;
    ASSERT_TRUE(seal_.Seal("correct horse", kContext, sealed, error_));
    struct Case {
        const char* what;
        std::string value;
    };
    std::vector<Case> cases = {
        {"empty", ""},
        {"version and nonce only", sealed.substr(0, 25)},
        {"one byte short of the overhead", sealed.substr(0, PasswordSeal::kOverhead - 1)},
        {"last byte cut", sealed.substr(0, sealed.size() - 1)},
        {"a byte more", sealed + "x"},
    };
    for (size_t i = 0; i < sealed.size(); ++i) {
        std::string flipped = sealed;
        flipped[i] = static_cast<char>(flipped[i] ^ (1 << (i % 8)));
        cases.push_back({"one bit flipped", flipped});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string opened = "left over";
        error_.clear();
        EXPECT_FALSE(seal_.Unseal(c.value, kContext, opened, error_));
        EXPECT_EQ(opened, "");
        EXPECT_FALSE(error_.empty());
    }
}

TEST_F(PasswordSealTest, ValueSealedUnderAnotherKeyDoesNotOpen) {
    PasswordSeal other(dir_ / "other/seal.key");
    std::string sealed;
    ASSERT_TRUE(other.Seal("correct horse", kContext, sealed, error_));
    std::string mine;
    ASSERT_TRUE(seal_.Seal("anything", kContext, mine, error_));
    std::string opened = "left over";
    EXPECT_FALSE(seal_.Unseal(sealed, kContext, opened, error_));
    EXPECT_EQ(opened, "");
}

TEST_F(PasswordSealTest, SealedValueOpensOnlyUnderTheContextItWasSealedUnder) {
    std::string sealed;
    ASSERT_TRUE(seal_.Seal("4711", kContext, sealed, error_));
    struct Case {
        const char* what;
        std::string context;
        bool opens;
    };
    const Case cases[] = {
        {"its own entry", std::string(kContext), true},
        {"another entry", "Caldrin password/Users/6159/password", false},
        {"another value of the entry", "Caldrin password/Users/6158/authpassword", false},
        {"another prefix", "Caldrin password/Lines/6158/password", false},
        {"no context", "", false},
        {"one byte more", std::string(kContext) + "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string opened = "left over";
        bool unbound = true;
        EXPECT_EQ(seal_.Unseal(sealed, c.context, opened, error_, &unbound), c.opens) << error_;
        EXPECT_EQ(opened, c.opens ? "4711" : "");
        EXPECT_FALSE(unbound);
    }
}

// A value of the form sealed before the binding (crypto_secretbox under the
// key itself, no version byte) still opens, under any context, and says so.
TEST_F(PasswordSealTest, ValueSealedWithoutContextStillOpensAndSaysSo) {
    std::string sealed;
    ASSERT_TRUE(seal_.Seal("first", kContext, sealed, error_));  // makes the key
    const std::string key = Bytes(KeyFile());
    ASSERT_EQ(key.size(), crypto_secretbox_KEYBYTES);
    const std::string password = "old-2947";
    std::string old(PasswordSeal::kUnboundOverhead + password.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(old.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                          out, reinterpret_cast<const unsigned char*>(key.data()));
    for (const std::string& context : {std::string(kContext), std::string("anything")}) {
        std::string opened;
        bool unbound = false;
        ASSERT_TRUE(seal_.Unseal(old, context, opened, error_, &unbound)) << error_;
        EXPECT_EQ(opened, password);
        EXPECT_TRUE(unbound);
    }
}

TEST_F(PasswordSealTest, KeyFileOthersCanReachIsNeitherUsedNorMadePrivate) {
    std::string sealed;
    ASSERT_TRUE(seal_.Seal("4711", kContext, sealed, error_));
    const std::string key = Bytes(KeyFile());
    for (const mode_t mode : {0644, 0640, 0604, 0620, 0602, 0666}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(KeyFile().c_str(), mode), 0);
        std::string resealed;
        error_.clear();
        EXPECT_FALSE(seal_.Seal("4711", kContext, resealed, error_));
        // The reason names the file and says how to make a new key.
        EXPECT_NE(error_.find(KeyFile()), std::string::npos) << error_;
        EXPECT_NE(error_.find("other users"), std::string::npos) << error_;
        EXPECT_NE(error_.find("to make a new key, remove " + KeyFile()), std::string::npos)
            << error_;
        std::string opened = "left over";
        EXPECT_FALSE(seal_.Unseal(sealed, kContext, opened, error_));
        EXPECT_EQ(opened, "");
        // Left as it was found: the operator decides.
        EXPECT_EQ(ModeOf(KeyFile()), mode);
        EXPECT_EQ(Bytes(KeyFile()), key);
    }
    // Private again, it is used again.
    ASSERT_EQ(chmod(KeyFile().c_str(), 0600), 0);
    std::string opened;
    EXPECT_TRUE(seal_.Unseal(sealed, kContext, opened, error_)) << error_;
    EXPECT_EQ(opened, "4711");
}

TEST_F(PasswordSealTest, KeyFileOfTheWrongSizeIsNeitherUsedNorReplaced) {
    std::filesystem::create_directories(dir_ / "data/Caldrin");
    std::ofstream(KeyFile(), std::ios::binary) << "too short";
    ASSERT_EQ(chmod(KeyFile().c_str(), 0600), 0);
    std::string sealed;
    EXPECT_FALSE(seal_.Seal("4711", kContext, sealed, error_));
    EXPECT_NE(error_.find("32 bytes"), std::string::npos) << error_;
    EXPECT_EQ(Bytes(KeyFile()), "too short");
}

TEST_F(PasswordSealTest, NothingOpensWithoutAKey) {
    std::string opened;
    EXPECT_FALSE(seal_.Unseal(std::string(60, 'x'), kContext, opened, error_));
    EXPECT_EQ(ModeOf(KeyFile()), 0u);
}

TEST_F(PasswordSealTest, ProgramsMakingTheKeyAtOnceEndWithOneKey) {
    // Several processes seal at the same moment with no key in place: one key
    // wins and every value opens with it.
    constexpr int kProcesses = 6;
    pid_t children[kProcesses];
    for (int i = 0; i < kProcesses; ++i) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            std::string sealed;
            std::string error;
            const bool ok = seal_.Seal("pass" + std::to_string(i), kContext, sealed, error);
            std::ofstream(dir_ / ("sealed" + std::to_string(i)), std::ios::binary) << sealed;
            _exit(ok ? 0 : 1);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < kProcesses; ++i) {
        std::string opened;
        EXPECT_TRUE(
            seal_.Unseal(Bytes(dir_ / ("sealed" + std::to_string(i))), kContext, opened, error_))
            << error_;
        EXPECT_EQ(opened, "pass" + std::to_string(i));
    }
}

}  // namespace
