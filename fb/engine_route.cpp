// How an attachment reached its engine: the engine inside this process, or
// a server (also the local one that the client library passes a plain path
// on to when that server holds the file).
#include <variant>

#include "fb/attachment.h"
#include "fb/error.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "platform/error.h"

namespace et::fb {
namespace {

std::string TextOf(const Value& value) {
  const auto* text = std::get_if<std::string>(&value);
  if (!text) return {};
  std::string trimmed = *text;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  return trimmed;
}

}  // namespace

EngineRoute RouteOf(Attachment& attachment) {
  Transaction transaction(
      attachment, {.isolation = Isolation::kReadCommitted, .access = AccessMode::kReadOnly});
  Statement statement(attachment, transaction,
                      "SELECT MON$REMOTE_PROTOCOL, MON$USER FROM MON$ATTACHMENTS "
                      "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
  statement.Execute(transaction);
  EngineRoute route;
  if (statement.HasRow()) {
    // The engine in the process has no network protocol.
    route.in_process = IsNull(statement.Field(0));
    route.protocol = TextOf(statement.Field(0));
    route.user = TextOf(statement.Field(1));
  }
  statement.Close();
  transaction.Commit();
  return route;
}

bool Attachment::EngineInProcess() {
  if (!attachment_) throw ProgrammingError("The database is not attached");
  if (!in_process_) {
    try {
      in_process_ = RouteOf(*this).in_process;
    } catch (const Error&) {
      // Not known (a cancelled call, an engine without the table): taken
      // for the engine in the process, whose writes are never cut. Asked
      // again next time.
      return true;
    }
  }
  return *in_process_;
}

}  // namespace et::fb
