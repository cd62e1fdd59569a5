/*
 * Exercises fb::Attachment against embedded databases made in temporary directories and, when the
 * environment has one, a Firebird server reached over TCP. ExecuteCreateDatabase runs
 * CreateDatabaseText and returns an attached object, and Attach reopens a database by name with
 * kUser and kPassword. QueryValue reads one value in its own server-defaults transaction, mostly
 * from the engine's monitoring tables. Failures arrive as DatabaseError carrying the engine's
 * message, and a move hands over the connection after detaching the target.
 */
#include "fb/attachment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "fb/error.h"
#include "fb_test_db.h"
#include "support/requirements.h"
#include "value_print.h"

namespace et::fb::test {
namespace {

// The one value of a query without parameters.
Value QueryValue(Attachment& db, const std::string& sql) {
  // Never committed: the transaction ends with the function, which is enough for a read.
  Transaction t(db, TransactionOptions::ServerDefaults());
  Statement s(db, t, sql, ParamMode::kNone);
  s.Execute(t);
  EXPECT_TRUE(s.HasRow()) << sql;
  // Without a row it returns an empty Value, so the caller's comparison fails instead of reading a
  // field that is not there.
  return s.HasRow() ? s.Field(0) : Value{};
}

TEST(AttachmentTest, CreatesAttachesAndDetaches) {
  et::test::TempDir dir;
  const std::string path = dir.File("nuovo.fdb");
  {
    Attachment created = Attachment::ExecuteCreateDatabase(CreateDatabaseText(path));
    EXPECT_TRUE(created.IsAttached());
    Transaction t(created, TransactionOptions::ServerDefaults());
    Statement(created, t, "CREATE TABLE PROVA (ID INTEGER)", ParamMode::kNone).Execute(t);
    t.Commit();
    // The creation parameters reached the engine.
    EXPECT_EQ(QueryValue(created, "SELECT MON$PAGE_SIZE FROM MON$DATABASE"), Int(4096));
    EXPECT_EQ(QueryValue(created, "SELECT MON$SQL_DIALECT FROM MON$DATABASE"), Int(3));
    created.Detach();
    EXPECT_FALSE(created.IsAttached());
    created.Detach();  // a no-op when not attached
  }
  // This attaches by name after the created object was detached, so the table committed above must
  // come from the file itself.
  Attachment db = Attachment::Attach(path, kUser, kPassword);
  EXPECT_TRUE(db.IsAttached());
  EXPECT_EQ(QueryValue(db, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'PROVA'"),
            Int(1));
  // No character set was asked for, so the connection carries NONE.
  EXPECT_EQ(
      QueryValue(db,
                 "SELECT TRIM(C.RDB$CHARACTER_SET_NAME) FROM MON$ATTACHMENTS A "
                 "JOIN RDB$CHARACTER_SETS C ON C.RDB$CHARACTER_SET_ID = A.MON$CHARACTER_SET_ID "
                 "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION"),
      Text("NONE"));
  EXPECT_EQ(QueryValue(db, "SELECT TRIM(CURRENT_USER) FROM RDB$DATABASE"), Text("SYSDBA"));
}

TEST(AttachmentTest, FailuresCarryTheEngineMessage) {
  et::test::TempDir dir;
  const std::string missing = dir.File("manca.fdb");
  try {
    // Attaching a missing file must fail, and the check below shows it does not create the file
    // either.
    Attachment::Attach(missing, kUser, kPassword);
    ADD_FAILURE() << "attached a missing file";
  } catch (const DatabaseError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("I/O error"), std::string::npos) << message;
    EXPECT_NE(message.find(missing), std::string::npos) << message;
  }
  EXPECT_FALSE(std::filesystem::exists(missing));

  const std::string path = dir.File("doppio.fdb");
  Attachment::ExecuteCreateDatabase(CreateDatabaseText(path));
  try {
    // Creating over an existing file fails rather than overwriting it, and the message names the
    // path.
    Attachment::ExecuteCreateDatabase(CreateDatabaseText(path));
    ADD_FAILURE() << "created a database over an existing file";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  // Text holding a SELECT instead of a creation statement also throws DatabaseError.
  EXPECT_THROW(Attachment::ExecuteCreateDatabase("SELECT 1 FROM RDB$DATABASE"), DatabaseError);
}

TEST(AttachmentTest, MoveHandsOverTheConnection) {
  et::test::TempDir dir;
  Attachment a = Attachment::ExecuteCreateDatabase(CreateDatabaseText(dir.File("a.fdb")));
  Attachment b = std::move(a);
  EXPECT_FALSE(a.IsAttached());  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_TRUE(b.IsAttached());
  EXPECT_EQ(QueryValue(b, "SELECT 1 FROM RDB$DATABASE"), Int(1));

  // Assigning over an attached object detaches it first: the second
  // database is left with no attachment of a user.
  const std::string second = dir.File("b.fdb");
  Attachment c = Attachment::ExecuteCreateDatabase(CreateDatabaseText(second));
  const std::string users_attached =
      "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0";
  // Before the assignment, c's own connection is the second database's only user attachment.
  EXPECT_EQ(QueryValue(c, users_attached), Int(1));
  // Move-assigning detaches c's connection to the second database, and c then serves the first
  // one, taken from b.
  c = std::move(b);
  EXPECT_EQ(QueryValue(c, "SELECT 2 FROM RDB$DATABASE"), Int(2));
  Attachment d = Attachment::Attach(second, kUser, kPassword);
  EXPECT_EQ(QueryValue(d, users_attached), Int(1));  // d alone
}

// Databases the test server creates live where the server (running as root)
// may write; each test removes its own.
class ServerDatabase {
 public:
  ServerDatabase() {
    // The process id tells concurrent test processes apart, and the counter tells apart the
    // databases within one process.
    static std::atomic<int> counter{0};
    std::filesystem::create_directories(kDir);
    path_ = std::string(kDir) + "/fb-test-" + std::to_string(::getpid()) + "-" +
            std::to_string(counter++) + ".fdb";
    // Clears a leftover from an earlier run with the same pid, since creating a database over an
    // existing file fails.
    std::filesystem::remove(path_);
  }
  ~ServerDatabase() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when the file is already gone or
    // was never created.
    std::filesystem::remove(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  static constexpr const char* kDir = "/var/tmp/exporttotale-tests";
  std::string path_;
};

TEST(AttachmentServerTest, AttachesThroughAServer) {
  ET_REQUIRE_FIREBIRD_SERVER();
  ServerDatabase file;
  // The server:path form makes the attachment go through the server rather than the embedded
  // engine.
  const std::string name = ::et::test::FirebirdServer() + ":" + file.Path();
  {
    Attachment created = Attachment::ExecuteCreateDatabase(CreateDatabaseText(name));
    Transaction t(created, TransactionOptions::ServerDefaults());
    Statement(created, t, "CREATE TABLE PROVA (ID INTEGER, T VARCHAR(10))", ParamMode::kNone)
        .Execute(t);
    t.Commit();
  }
  Attachment db = Attachment::Attach(name, kUser, kPassword);
  {
    Transaction t(db, TransactionOptions::Snapshot());
    Statement insert(db, t, "INSERT INTO PROVA (ID, T) VALUES (:ID, :T)");
    insert.Set("ID", Int(1));
    // A non-ASCII byte sequence, read back below over a connection that asked for no character
    // set.
    insert.Set("T", Text("\xE2\x82\xAC"));
    insert.Execute(t);
    t.Commit();
  }
  // The connection goes over the network, not through the embedded engine.
  EXPECT_EQ(QueryValue(db,
                       "SELECT TRIM(MON$REMOTE_PROTOCOL) FROM MON$ATTACHMENTS "
                       "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"),
            Text("TCPv4"));
  EXPECT_EQ(QueryValue(db, "SELECT T FROM PROVA WHERE ID = 1"), Text("\xE2\x82\xAC"));
  // The Firebird 3 server: no session binding is sent (it would not know it).
  EXPECT_EQ(db.Server().major, 3);
  EXPECT_EQ(db.Server().ods_major, 12);
  db.Detach();

  try {
    // The server refuses a wrong password with its authentication message.
    Attachment::Attach(name, kUser, "sbagliata");
    ADD_FAILURE() << "attached with a wrong password";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("user name and password are not defined"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace et::fb::test
