/*
 * Starts, commits and rolls back a Firebird transaction, turning typed options into a transaction
 * parameter block for the attachment's startTransaction. Each object holds the transaction
 * interface, a mark that makes it a dependent of its attachment, the cursors opened with it, and a
 * stop barrier taken before the start. Commit, Rollback and Discard end the same way: the
 * interface is disowned or reset, the mark is cleared, and EndBarrier releases the barrier or
 * hands it to the attachment.
 */
#include "fb/transaction.h"

#include <firebird/Interface.h>

#include <cassert>
#include <vector>

#include "fb/attachment.h"
#include "fb/client.h"
#include "fb/error.h"
#include "platform/error.h"

namespace et::fb {
namespace {

using detail::Status;

// The transaction parameter block for the options; empty for the server's
// defaults.
std::vector<unsigned char> ParameterBlock(const TransactionOptions& options) {
  // An empty block makes the constructor pass length 0 and a null pointer.
  if (options.server_defaults) return {};
  std::vector<unsigned char> tpb = {isc_tpb_version3};
  switch (options.isolation) {
    case Isolation::kConsistency:
      tpb.push_back(isc_tpb_consistency);
      break;
    case Isolation::kConcurrency:
      tpb.push_back(isc_tpb_concurrency);
      break;
    case Isolation::kReadCommitted:
      tpb.push_back(isc_tpb_read_committed);
      // Only read committed takes the record-version choice.
      tpb.push_back(options.record_version ? isc_tpb_rec_version : isc_tpb_no_rec_version);
      break;
  }
  tpb.push_back(options.lock == LockResolution::kWait ? isc_tpb_wait : isc_tpb_nowait);
  tpb.push_back(options.access == AccessMode::kReadWrite ? isc_tpb_write : isc_tpb_read);
  // A timeout item is added only when waiting with a positive value. For 300 seconds (0x12C) it is
  // isc_tpb_lock_timeout, 4, 0x2C, 0x01, 0x00, 0x00.
  if (options.lock == LockResolution::kWait && options.lock_timeout_seconds > 0) {
    // A value item: its length, then the number, least significant byte first.
    tpb.push_back(isc_tpb_lock_timeout);
    tpb.push_back(4);
    for (int shift = 0; shift < 32; shift += 8) {
      tpb.push_back(static_cast<unsigned char>(
          (static_cast<unsigned>(options.lock_timeout_seconds) >> shift) & 0xFF));
    }
  }
  for (const std::string& table : options.protected_write_tables) {
    // The name's length goes into one byte, so an empty name or one longer than 255 characters is
    // refused before anything starts.
    if (table.empty() || table.size() > 255) {
      throw DatabaseError("A reserved table name has 1 to 255 characters: \"" + table + "\"");
    }
    tpb.push_back(isc_tpb_lock_write);
    tpb.push_back(static_cast<unsigned char>(table.size()));
    tpb.insert(tpb.end(), table.begin(), table.end());
    tpb.push_back(isc_tpb_protected);
  }
  return tpb;
}

}  // namespace

Transaction::Transaction(Attachment& attachment, const TransactionOptions& options) {
  if (!attachment.attachment_) throw ProgrammingError("The database is not attached");
  const std::vector<unsigned char> tpb = ParameterBlock(options);
  // Server defaults count as writing, because the block then asks for no read-only access.
  const bool writes = options.server_defaults || options.access == AccessMode::kReadWrite;
  // Held before the start: the engine may write as soon as it begins.
  StopCutBarrier barrier(writes && attachment.EngineInProcess());
  Status status;
  transaction_.Reset(attachment.attachment_->startTransaction(
      status.get(), static_cast<unsigned>(tpb.size()), tpb.empty() ? nullptr : tpb.data()));
  status.Check();
  // Fields are set only after the start succeeded, so a failed start leaves no mark on the
  // attachment.
  attachment_ = attachment.dependents_.Hand();
  barrier_ = std::move(barrier);
  detach_barrier_ = attachment.detach_barrier_;
}

// After a stop request, the write barrier moves to the attachment's detach barrier if that is not
// held yet, so the safety net keeps waiting until detach. Otherwise it is released here.
void Transaction::EndBarrier() noexcept {
  // One barrier held for the attachment is enough.
  if (barrier_.Held() && detach_barrier_ && StopRequested() && !detach_barrier_->Held()) {
    *detach_barrier_ = std::move(barrier_);
  }
  barrier_.Release();
}

Transaction::~Transaction() { Discard(); }

Transaction::Transaction(Transaction&&) noexcept = default;

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    // This object's own transaction is rolled back and its barrier ended before it takes over the
    // other's.
    Discard();
    transaction_ = std::move(other.transaction_);
    attachment_ = std::move(other.attachment_);
    cursors_ = std::move(other.cursors_);
    barrier_ = std::move(other.barrier_);
    detach_barrier_ = std::move(other.detach_barrier_);
  }
  return *this;
}

void Transaction::Discard() noexcept {
  if (transaction_) {
    assert(cursors_.NoneLeft() && "a cursor is still open on the ending transaction");
    // A successful rollback ends the interface; after a failed one the owner
    // releases it.
    if (detail::RollBackTransaction(transaction_.Get())) transaction_.Disown();
    transaction_.Reset();
  }
  attachment_ = {};
  EndBarrier();
}

Firebird::ITransaction* Transaction::Active() const {
  if (!transaction_) throw ProgrammingError("The transaction is not active");
  return transaction_.Get();
}

void Transaction::Commit() {
  Firebird::ITransaction* transaction = Active();
  assert(cursors_.NoneLeft() && "a cursor is still open on the ending transaction");
  Status status;
  transaction->commit(status.get());
  // If commit fails, Check throws while transaction_ is still set. The transaction stays active,
  // so Rollback or the destructor still ends it.
  status.Check();
  transaction_.Disown();  // a successful commit ends the interface
  attachment_ = {};
  EndBarrier();
}

void Transaction::Rollback() {
  Firebird::ITransaction* transaction = Active();
  assert(cursors_.NoneLeft() && "a cursor is still open on the ending transaction");
  Status status;
  transaction->rollback(status.get());
  status.Check();
  transaction_.Disown();  // a successful rollback ends the interface
  attachment_ = {};
  EndBarrier();
}

bool Transaction::IsActive() const { return static_cast<bool>(transaction_); }

}  // namespace et::fb
