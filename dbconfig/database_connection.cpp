/*
 * Builds the Firebird credentials and the CREATE DATABASE text, and keeps one attachment per
 * DatabaseConnection. Attach and Create both close any current attachment and record the name
 * before handing off to the virtual engine hooks, so a subclass replaces only the engine step.
 * Attachment() hands out the handle only while it is attached.
 */
#include "dbconfig/database_connection.h"

#include <cstdlib>

#include "fb/error.h"
#include "platform/credentials.h"

namespace et {
namespace {

// Wraps the text in double quotes and writes each inner quote twice, so ab"c becomes "ab""c".
std::string DoubleQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char ch : text) {
    quoted += ch;
    if (ch == '"') quoted += '"';
  }
  return quoted + "\"";
}

}  // namespace

DatabaseCredentials DatabaseCredentialsFromEnvironment() {
  const char* user = std::getenv("ISC_USER");
  const char* password = std::getenv(kDatabasePasswordName);
  // An unset or empty variable falls back to the default. A credential read afterwards replaces
  // the password either way.
  DatabaseCredentials credentials{user && *user ? user : kDefaultDatabaseUser,
                                  password && *password ? password : kDefaultDatabasePassword};
  if (std::optional<std::string> credential = ReadCredential(kDatabasePasswordName)) {
    credentials.password = std::move(*credential);
  }
  return credentials;
}

std::string CreateDatabaseStatement(const std::string& name,
                                    const DatabaseCredentials& credentials) {
  // The path is a quoted string literal: an apostrophe in it is doubled.
  std::string quoted;
  for (const char c : name) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return "CREATE DATABASE '" + quoted + "' USER " + DoubleQuoted(credentials.user) + " PASSWORD " +
         DoubleQuoted(credentials.password) + " PAGE_SIZE 4096 ";
}

void DatabaseConnection::Attach(const std::string& name, const DatabaseCredentials& credentials) {
  if (Connected()) Close();
  // The name is recorded before the engine call, so Name() reports a failed attempt too.
  name_ = name;
  AttachEngine(name, credentials);
}

void DatabaseConnection::Create(const std::string& name, const DatabaseCredentials& credentials) {
  if (Connected()) Close();
  name_ = name;
  CreateEngine(name, credentials);
}

void DatabaseConnection::AttachEngine(const std::string& name,
                                      const DatabaseCredentials& credentials) {
  attachment_ = fb::Attachment::Attach(name, credentials.user, credentials.password);
}

void DatabaseConnection::CreateEngine(const std::string& name,
                                      const DatabaseCredentials& credentials) {
  attachment_ =
      fb::Attachment::ExecuteCreateDatabase(CreateDatabaseStatement(name, credentials), 3);
}

void DatabaseConnection::Close() {
  try {
    attachment_.Detach();
  } catch (...) {
    // Closing never fails: a detach the engine refuses still drops the handle.
    attachment_ = fb::Attachment();
  }
}

bool DatabaseConnection::Connected() const { return attachment_.IsAttached(); }

fb::Attachment& DatabaseConnection::Attachment() {
  if (!attachment_.IsAttached()) {
    // The error carries the recorded name, which tells which database was last tried.
    throw fb::DatabaseError("Database non connesso: " + name_);
  }
  return attachment_;
}

}  // namespace et
