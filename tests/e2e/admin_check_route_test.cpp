// Which engine a plain path reached, as `exporttotale-admin check` tells it:
// the engine inside the process when nothing else holds the file, or the
// Firebird server on this host, through loopback, when that server holds
// it; the warning about killed embedded writes only in the first case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "fb/attachment.h"
#include "tests/e2e/e2e.h"

namespace et {
namespace {

using test::Describe;
using test::Installation;
using test::InstallationOptions;
using test::ProcessResult;

std::string LineOf(const std::string& out, const std::string& step) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(step, 0) == 0) return line;
  }
  return {};
}

constexpr const char* kEngineStep = "motore del database gestionale ... ";

TEST(CheckRoute, APlainPathNobodyHoldsRunsTheEngineInTheProcess) {
  Installation install(InstallationOptions{.executable = test::BuiltAdmin()});
  const ProcessResult r = test::RunInstalled(install, {"check", "--senza-upload"});
  const std::string line = LineOf(r.out, kEngineStep);
  EXPECT_NE(line.find("ATTENZIONE: Firebird incorporato nel processo"), std::string::npos)
      << Describe(r);
}

// The server holds the business database (an attachment of this test
// through it), and Archivio names the file by its plain path.
TEST(CheckRoute, APlainPathTheLocalServerHoldsGoesThroughLoopback) {
  const char* server = std::getenv("EXPORTTOTALE_FB_SERVER");
  if (!server || !*server) GTEST_SKIP() << "EXPORTTOTALE_FB_SERVER not set: no server started";
  Installation install(InstallationOptions{.executable = test::BuiltAdmin(), .server = server});
  const ProcessResult set =
      test::RunInstalled(install, {"user-set", "Archivio", install.BusinessDbFile()});
  ASSERT_EQ(set.exit_status, 0) << Describe(set);
  fb::Attachment held =
      fb::Attachment::Attach(install.BusinessDbName(), test::kFixtureUser, test::kFixturePassword);

  const ProcessResult r = test::RunInstalled(install, {"check", "--senza-upload"});
  const std::string line = LineOf(r.out, kEngineStep);
  EXPECT_NE(line.find("ok (server Firebird di questo computer, raggiunto in loopback (TCPv"),
            std::string::npos)
      << Describe(r);
  EXPECT_NE(line.find(std::string("come utente ") + test::kFixtureUser), std::string::npos) << line;
  EXPECT_EQ(r.out.find("incorporato"), std::string::npos) << Describe(r);
  held.Detach();
}

}  // namespace
}  // namespace et
