// A database that cannot be attached for any reason but a missing file is
// never created anew: the engine's own reason reaches the caller (another
// on-disk structure, no database, a directory). A missing file is created,
// also under a path with an apostrophe.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "dbconfig/database_connection.h"
#include "dbconfig/database_opener.h"
#include "fb/error.h"
#include "fixture/fixture.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace et {
namespace {

namespace fs = std::filesystem;
using test::RecordingUserInterface;
using test::UiCall;

const OpeningPolicy kCreating = OpeningPolicy::AttachOrCreate(std::chrono::seconds(0));

// Writes the on-disk structure's major version into a database's header
// page (the unsigned 16 bits after the page size, with the Firebird flag).
void SetOdsMajor(const std::string& file, unsigned major) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  const unsigned value = 0x8000u | major;
  f.seekp(18);
  const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  f.write(bytes, 2);
}

TEST(AttachFailure, AnyReasonButAMissingFileIsReportedAndNothingIsCreated) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;  // the engine's words
  } cases[] = {
      {"another on-disk structure",
       [](const std::string& p) {
         test::CreateBusinessDatabase(p);
         SetOdsMajor(p, 11);
       },
       "unsupported on-disk structure"},
      {"random bytes", [](const std::string& p) { test::WriteFile(p, std::string(8192, '\x5a')); },
       "not a valid database"},
      {"an empty file", [](const std::string& p) { test::WriteFile(p, ""); }, "I/O error"},
      {"a directory", [](const std::string& p) { fs::create_directory(p); }, "I/O error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir temp;
    const std::string path = temp.File("archivio.fdb");
    c.make(path);
    const auto size_before = fs::is_regular_file(path) ? fs::file_size(path) : 0;
    DatabaseConnection connection;
    RecordingUserInterface ui;
    try {
      OpenNamedDatabase(connection, path, kCreating, ui);
      ADD_FAILURE() << "opened";
    } catch (const fb::DatabaseError& e) {
      const std::string reason = e.what();
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
      EXPECT_EQ(reason.find("O_CREAT"), std::string::npos) << reason;
      EXPECT_FALSE(e.IsMissingDatabaseFile()) << reason;
    }
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(ui.Calls().size(), 0u);  // no "Effettuata creazione data base"
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(fs::file_size(path), size_before);
    }
  }
}

TEST(AttachFailure, AMissingFileIsCreatedAlsoUnderAPathWithAnApostrophe) {
  test::TempDir temp;
  fs::create_directory(temp.File("l'archivio"));
  const std::string path = temp.File("l'archivio/dell'anno.fdb");
  DatabaseConnection connection;
  RecordingUserInterface ui;
  OpenNamedDatabase(connection, path, kCreating, ui);
  EXPECT_TRUE(connection.Connected());
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(ui.Texts(UiCall::Kind::kMessage),
            std::vector<std::string>{"Effettuata creazione data base"});
}

}  // namespace
}  // namespace et
