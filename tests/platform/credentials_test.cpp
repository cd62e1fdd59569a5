#include "platform/credentials.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.h"
#include "support/temp_dir.h"

namespace et {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullptr, removes) a variable of this process for one test.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (before_) {
      ::setenv(name_, before_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> before_;
};

TEST(CredentialsTest, ServiceCredentialsByTheKeyOrTheStoreName) {
  test::TempDir dir;
  test::WriteFile(dir.File("CAT_PWDFTP"), "dal-servizio\n");
  test::WriteFile(dir.File("exporttotale_CAT_PWDFTP"), "dallo-store");
  test::WriteFile(dir.File("exporttotale_ISC_PASSWORD"), "pw con spazi \r\n");
  test::WriteFile(dir.File("exporttotale_CAT_HOSTFTP"), "");
  test::WriteFile(dir.File("exporttotale_CAT_SCRIPTGIACENZE"), "a\nb\n\n");
  const ScopedVariable service(kCredentialsDirectoryVariable, dir.Path().c_str());
  // A store given by the entry is not looked at inside a service.
  test::TempDir store;
  test::WriteFile(store.File("CAT_DIRFTP"), "dal-disco");
  UseCredentialStore(store.Path() + "/");

  struct Case {
    const char* name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"CAT_PWDFTP", "dal-servizio"},     // the key's own name first
      {"ISC_PASSWORD", "pw con spazi "},  // one line end dropped, blanks kept
      {"CAT_HOSTFTP", ""},                // an empty credential is still one
      {"CAT_SCRIPTGIACENZE", "a\nb\n"},   // only the last line end goes
      {"CAT_DIRFTP", std::nullopt},       // none
  };
  for (const Case& c : cases) EXPECT_EQ(ReadCredential(c.name), c.value) << c.name;
  UseCredentialStore("");
}

TEST(CredentialsTest, CredentialThatCannotBeReadIsAnErrorNamingIt) {
  test::TempDir dir;
  fs::create_directories(dir.File("CAT_PWDFTP"));
  fs::create_symlink("exporttotale_ISC_PASSWORD", dir.File("exporttotale_ISC_PASSWORD"));
  const ScopedVariable service(kCredentialsDirectoryVariable, dir.Path().c_str());
  for (const std::string name : {"CAT_PWDFTP", "ISC_PASSWORD"}) {
    try {
      ReadCredential(name);
      ADD_FAILURE() << name << " read";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(
                    "Credenziale " + name + " non leggibile (" + dir.Path() + "/", 0),
                0u)
          << e.what();
    }
  }
}

TEST(CredentialsTest, OutsideAServiceTheStoreIsRead) {
  const ScopedVariable no_service(kCredentialsDirectoryVariable, nullptr);
  // Without systemd-creds the store holds the values themselves.
  const ScopedVariable path("PATH", "/nonexistent");
  test::TempDir store;
  test::WriteFile(store.File("CAT_PWDFTP"), "in-chiaro\n");
  EXPECT_EQ(ReadCredential("CAT_PWDFTP"), std::nullopt);  // no store given yet
  UseCredentialStore(store.Path() + "/");
  EXPECT_FALSE(HostEncryptsCredentials());
  EXPECT_EQ(ReadCredential("CAT_PWDFTP"), "in-chiaro");
  EXPECT_EQ(ReadCredential("ISC_PASSWORD"), std::nullopt);
  UseCredentialStore("");
}

TEST(CredentialsTest, EncryptedStoreFileIsDecryptedAndAForeignOneRefused) {
  if (::geteuid() != 0 || !HostEncryptsCredentials()) {
    GTEST_SKIP() << "needs root and systemd-creds";
  }
  const ScopedVariable no_service(kCredentialsDirectoryVariable, nullptr);
  test::TempDir store;
  const std::string encrypted = EncryptCredential(StoreCredentialId("CAT_PWDFTP"), "cifrata");
  EXPECT_EQ(encrypted.find("cifrata"), std::string::npos);
  test::WriteFile(store.File("CAT_PWDFTP"), encrypted);
  // The name is part of what is encrypted: the same file under another
  // key does not decrypt.
  test::WriteFile(store.File("CAT_HOSTFTP"), encrypted);
  UseCredentialStore(store.Path() + "/");
  EXPECT_EQ(ReadCredential("CAT_PWDFTP"), "cifrata");
  EXPECT_THROW(ReadCredential("CAT_HOSTFTP"), Error);
  UseCredentialStore("");
}

TEST(CredentialsTest, StoreIsBesideTheRealParametersFile) {
  test::TempDir dir;
  fs::create_directories(dir.File("etc"));
  fs::create_directories(dir.File("lib"));
  test::WriteFile(dir.File("etc/PARAMETRIQUORVANDELIX.INI"), "");
  fs::create_symlink(dir.File("etc/PARAMETRIQUORVANDELIX.INI"),
                     dir.File("lib/PARAMETRIQUORVANDELIX.INI"));
  const std::string real = fs::canonical(dir.Path()).string();
  EXPECT_EQ(CredentialStoreOf(dir.File("lib/PARAMETRIQUORVANDELIX.INI")),
            real + "/etc/credentials/");
  // A parameters file that is not there yet: its directory as written.
  EXPECT_EQ(CredentialStoreOf(dir.File("lib/ALTRO.INI")), dir.File("lib/credentials/"));
}

}  // namespace
}  // namespace et
