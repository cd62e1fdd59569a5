// The session binding on a Firebird 4.0 server (Debian 13's, from its
// chroot), through this machine's Firebird 3.0 client library, and the
// engine's version and on-disk structure on every kind of engine.
#include <gtest/gtest.h>

#include <string>

#include "fb/attachment.h"
#include "fb/error.h"
#include "fb/server_info.h"
#include "fb_test_db.h"
#include "support/firebird4_server.h"
#include "value_print.h"

namespace et::fb::test {
namespace {

using et::test::Firebird4Server;

Value QueryValue(Attachment& db, const std::string& sql) {
  Transaction t(db, TransactionOptions::ServerDefaults());
  Statement s(db, t, sql, ParamMode::kNone);
  s.Execute(t);
  EXPECT_TRUE(s.HasRow()) << sql;
  return s.HasRow() ? s.Field(0) : Value{};
}

void ExecAll(Attachment& db, const std::vector<std::string>& statements) {
  Transaction t(db, TransactionOptions::ServerDefaults());
  for (const std::string& sql : statements) Statement(db, t, sql, ParamMode::kNone).Execute(t);
  t.Commit();
}

TEST(EngineVersionTest, ReadsTheEnginesOwnNumbers) {
  struct Case {
    const char* text;
    const char* version;
    int major;
  };
  const Case cases[] = {
      {"LI-V4.0.5.3140 Firebird 4.0", "4.0.5", 4},
      {"LI-V3.0.11.33703 Firebird 3.0", "3.0.11", 3},
      {"WI-T5.0.0.1306 Firebird 5.0 Release Candidate 1", "5.0.0", 5},
      {"LI-V6.0 Firebird 6.0", "6.0", 6},
      {"Firebird", "", 0},
      {"LI-Vx", "", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    const ServerInfo info = ParseEngineVersion(c.text);
    EXPECT_EQ(info.version, c.version) << c.text;
    EXPECT_EQ(info.major, c.major) << c.text;
  }
  EXPECT_EQ((ServerInfo{"4.0.5", 4, 13, 0}).Describe(), "Firebird 4.0.5, ODS 13.0");
}

class EmbeddedEngineInfo : public DatabaseTest {};

TEST_F(EmbeddedEngineInfo, IsFirebird3WithOds12AndNoBinding) {
  const ServerInfo info = db_.Server();
  EXPECT_EQ(info.major, 3);
  EXPECT_EQ(info.version.rfind("3.0.", 0), 0u) << info.version;
  EXPECT_EQ(info.ods_major, 12);
  EXPECT_EQ(info.ods_minor, 0);
  // The same answer after an attach as after the creation.
  db_.Detach();
  EXPECT_EQ(db_.Server().major, 0);
  Attachment again = Attachment::Attach(path_, kUser, kPassword);
  EXPECT_EQ(again.Server().Describe(), "Firebird " + info.version + ", ODS 12.0");
}

// A database of its own on the Firebird 4.0 server, made by this program.
class Firebird4Database : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    server_ = Firebird4Server::Shared(why_not);
    if (!server_) GTEST_SKIP() << why_not;
    dir_ = server_->MakeDataDir();
    name_ = server_->DatabaseName(dir_->File("prova.fdb"));
    db_ = Attachment::ExecuteCreateDatabase(CreateDatabaseText(name_));
    ExecAll(
        db_,
        {"CREATE TABLE P (ID INTEGER, Q NUMERIC(15,3), B NUMERIC(38,4), I INT128, "
         "D DECFLOAT(16), DD DECFLOAT(34), TS TIMESTAMP WITH TIME ZONE, T TIME WITH TIME ZONE)"});
    ExecAll(db_, {"INSERT INTO P VALUES (1, 1.5, 12.3456, 7, 1.25, 2.5, "
                  "TIMESTAMP '2026-03-01 10:30:00', TIME '10:30:00 +01:00')",
                  "INSERT INTO P (ID, Q, B) VALUES (2, 2.25, -0.0001)"});
  }

  Firebird4Server* server_ = nullptr;
  std::unique_ptr<et::test::TempDir> dir_;
  std::string name_;
  Attachment db_;
};

TEST_F(Firebird4Database, SaysItsVersionAndOds) {
  EXPECT_EQ(db_.Server().Describe(), "Firebird 4.0.5, ODS 13.0");
  Attachment again = Attachment::Attach(name_, kUser, kPassword);
  EXPECT_EQ(again.Server().major, 4);
  EXPECT_EQ(again.Server().ods_major, 13);
}

// Every newer type reaches this program as the type a 3.0 client reads,
// with its value exact.
TEST_F(Firebird4Database, NewerTypesReadAsLegacyTypes) {
  Attachment db = Attachment::Attach(name_, kUser, kPassword);
  struct Case {
    const char* sql;
    Value expected;
  };
  const Case cases[] = {
      {"SELECT SUM(Q) FROM P", Scaled{3750, -3}},  // NUMERIC(38,3) in Firebird 4
      {"SELECT B FROM P WHERE ID = 1", Scaled{123456, -4}},
      {"SELECT B FROM P WHERE ID = 2", Scaled{-1, -4}},
      {"SELECT SUM(B) FROM P", Scaled{123455, -4}},
      {"SELECT I FROM P WHERE ID = 1", Scaled{7, 0}},
      {"SELECT D FROM P WHERE ID = 1", 1.25},
      {"SELECT DD FROM P WHERE ID = 1", 2.5},
      {"SELECT TS FROM P WHERE ID = 1", Timestamp{{2026, 3, 1}, {10, 30, 0, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(QueryValue(db, c.sql), c.expected) << c.sql;
  // A timestamp written in the session's zone reads back as written; a time
  // with its zone reads as a time of day (in the session's zone).
  EXPECT_TRUE(std::holds_alternative<Time>(QueryValue(db, "SELECT T FROM P WHERE ID = 1")));
}

// A value that the legacy type cannot hold is the engine's overflow error,
// never a wrong number.
TEST_F(Firebird4Database, ValueBeyond64BitsIsAnOverflowError) {
  ExecAll(db_, {"INSERT INTO P (ID, B) VALUES (3, 1234567890123456789012.5)"});
  Attachment db = Attachment::Attach(name_, kUser, kPassword);
  try {
    const Value v = QueryValue(db, "SELECT B FROM P WHERE ID = 3");
    (void)v;
    ADD_FAILURE() << "read a value beyond 64 bits";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("overflow"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace et::fb::test
