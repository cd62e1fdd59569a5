// `exporttotale-admin set` run by several administrators (or scripts) at
// once on one key: each waits for the others instead of failing on their
// conflict, and the key keeps one row. An empty key is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2e.h"

namespace et {
namespace {

using test::Describe;
using test::Installation;
using test::InstallationOptions;
using test::ProcessResult;

constexpr int kWriters = 8;

// Sets `key` from kWriters processes started together, each its own value;
// every one succeeds, and the key ends with one row holding one of them.
void SetTogether(const Installation& install, const std::string& key) {
  std::vector<test::ProcessToRun> writers;
  std::set<std::string> values;
  for (int i = 0; i < kWriters; ++i) {
    const std::string value = "valore" + std::to_string(i);
    values.insert(value);
    writers.push_back({install.Program(), {"set", key, value}, {}});
  }
  for (const ProcessResult& r : test::RunTogether(writers)) {
    EXPECT_EQ(r.exit_status, 0) << Describe(r);
  }
  const auto rows =
      install.Business().QueryRows("SELECT TESTO FROM TABX WHERE NOME = '" + key + "'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(values.count(rows[0][0]), 1u) << rows[0][0];
}

class AdminSetTogether : public ::testing::TestWithParam<bool> {};

TEST_P(AdminSetTogether, WritersOfOneKeyFollowOneAnother) {
  std::string server;
  if (GetParam()) {
    const char* named = std::getenv("EXPORTTOTALE_FB_SERVER");
    if (!named || !*named) GTEST_SKIP() << "EXPORTTOTALE_FB_SERVER not set: no server started";
    server = named;
  }
  Installation install(InstallationOptions{.executable = test::BuiltAdmin(), .server = server});
  SetTogether(install, "NUOVA");  // a new key: each finds no row at first
  SetTogether(install, "NUOVA");  // an existing one: each updates the row
}

INSTANTIATE_TEST_SUITE_P(Engines, AdminSetTogether, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& engine) {
                           return engine.param ? "Server" : "Embedded";
                         });

TEST(AdminSet, AnEmptyKeyIsRefused) {
  Installation install(InstallationOptions{.executable = test::BuiltAdmin()});
  const ProcessResult r = test::RunInstalled(install, {"set", "", "valore"});
  EXPECT_EQ(r.exit_status, 2) << Describe(r);
  EXPECT_NE(r.err.find("Nome di chiave non valido: \"\""), std::string::npos) << Describe(r);
  EXPECT_EQ(install.Business().QueryText("SELECT COUNT(*) FROM TABX WHERE NOME = ''"), "0");
}

}  // namespace
}  // namespace et
