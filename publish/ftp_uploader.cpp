#include "publish/ftp_uploader.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/paths.h"
#include "platform/stop_signals.h"
#include "platform/strings.h"
#include "publish/errors.h"
#include "publish/ftp_connection.h"
#include "publish/ftp_host.h"
#include "publish/remote_connection.h"
#include "publish/sftp_connection.h"
#include "publish/upload_source.h"

namespace et {
namespace {

using detail::RemoteOutcome;
using detail::UploadSource;

// The clean-up after a stop during a transfer is given this long, well
// within the stop's grace time.
constexpr std::chrono::milliseconds kCleanupAfterStop(1000);

// CR or LF would end a command early and start another; NUL would cut it
// short.
bool HasCommandBreak(std::string_view text) { return HasLineBreakOrNul(text); }

// The names that a store or rename onto target put beside it instead: new
// since before, other than target, and target's name with a suffix
// ("ESTRAZQ.CSV.1", as servers that rename on collision pick). Nothing when
// the server gives no listing.
std::vector<std::string> CopiesOf(const std::string& target,
                                  const std::optional<std::vector<std::string>>& before,
                                  const std::optional<std::vector<std::string>>& after) {
  std::vector<std::string> copies;
  if (!before || !after) return copies;
  for (const std::string& name : *after) {
    if (name == target || !name.starts_with(target)) continue;
    if (std::find(before->begin(), before->end(), name) != before->end()) continue;
    copies.push_back(name);
  }
  return copies;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

FtpUploader::FtpUploader(FtpSettings settings, std::function<void(const std::string&)> notice)
    : settings_(std::move(settings)), notice_(std::move(notice)) {}

FtpUploader::~FtpUploader() { Disconnect(); }

bool FtpUploader::IsConnected() const { return connection_ && connection_->Alive(); }

void FtpUploader::Connect() {
  // Independent checks: the last one that fails names the missing setting.
  std::string missing;
  if (settings_.user.empty()) missing = "Username mancante";
  // A key file logs in without a password (its passphrase may be empty).
  if (settings_.password.empty() && settings_.ssh_key.empty()) missing = "Password mancante";
  if (settings_.host.empty()) missing = "Server mancante";
  if (!missing.empty()) throw FtpError(missing);
  // libcurl sends both as they are, inside the USER and PASS commands.
  if (HasCommandBreak(settings_.user))
    throw FtpError("nome utente contiene caratteri di controllo");
  if (HasCommandBreak(settings_.password))
    throw FtpError("password contiene caratteri di controllo");

  Disconnect();
  const std::optional<UploadAddress> address = ParseUploadAddress(settings_.host);
  // The message reaches the run log: the host goes without credentials or
  // line breaks.
  if (!address) throw FtpError("Server FTP non valido: " + FtpHostForLog(settings_.host));
  if (address->protocol == UploadProtocol::kSftp) {
    connection_ = detail::SftpConnection::Connect(settings_, *address);
  } else {
    connection_ = detail::FtpConnection::Connect(settings_, *address);
  }
}

void FtpUploader::ChangeDirectory(const std::string& dir) {
  if (dir.empty()) return;
  if (!connection_) throw FtpError("Not connected.");
  connection_->ChangeDirectory(dir);
}

void FtpUploader::Delete(const std::string& name) {
  if (!connection_) throw FtpError("Not connected.");
  const RemoteOutcome outcome = connection_->Delete(name);
  if (!outcome.ok) throw FtpError(outcome.refusal);
}

std::string FtpUploader::Protection() const {
  return connection_ ? connection_->Protection() : std::string();
}

FtpUploader::UploadMethod FtpUploader::Upload(const std::string& local_path) {
  if (!connection_) throw FtpError("Not connected.");
  const std::string name = FileNamePart(local_path);
  // The name goes into the rename commands as it is; libcurl refuses such a
  // name in a transfer's path with the same words.
  if (HasCommandBreak(name)) throw FtpError("path contains control characters");
  const std::unique_ptr<UploadSource> source = detail::OpenUploadSource(local_path);
  left_on_server_.clear();
  warnings_.clear();
  try {
    if (settings_.direct_upload) {
      StoreDirect(*source, name, "");
      return UploadMethod::kDirect;
    }
    return StoreWithFallbacks(*source, name);
  } catch (const FtpError&) {
    // A host that limits the connections per address must let the next
    // file of the run in.
    Disconnect();
    throw;
  }
}

std::string FtpUploader::TemporaryName(UploadMethod method, const std::string& name) {
  switch (method) {
    case UploadMethod::kHiddenTemporary:
      return "." + name + ".part";
    case UploadMethod::kTemporary:
      return name + ".part";
    case UploadMethod::kDirect:
      break;
  }
  return name;
}

void FtpUploader::Notice(const std::string& text) const {
  if (notice_) notice_(text);
}

FtpUploader::UploadMethod FtpUploader::StoreWithFallbacks(UploadSource& source,
                                                          const std::string& name) {
  const std::string direct_note =
      "; caricamento diretto come " + name + " (CAT_FTP_CARICAMENTODIRETTO=1 lo fa subito)";
  std::string stored_temporary;  // a temporary name the server accepted
  for (const UploadMethod method : {UploadMethod::kHiddenTemporary, UploadMethod::kTemporary}) {
    const std::string temporary = TemporaryName(method, name);
    const std::optional<Refusal> refusal = StoreTemporary(source, name, temporary);
    if (!refusal) return method;
    if (!refusal->of_name) {
      // The rename was refused: another temporary name would not help.
      Notice("Upload FTP di " + name + ": " + refusal->text + direct_note);
      stored_temporary = temporary;
      break;
    }
    if (method == UploadMethod::kHiddenTemporary) {
      Notice("Upload FTP di " + name + ": " + refusal->text + "; nuovo tentativo come " +
             TemporaryName(UploadMethod::kTemporary, name));
    } else {
      Notice("Upload FTP di " + name + ": " + refusal->text + direct_note);
    }
  }
  StoreDirect(source, name, stored_temporary);
  return UploadMethod::kDirect;
}

std::optional<FtpUploader::Refusal> FtpUploader::StoreTemporary(UploadSource& source,
                                                                const std::string& name,
                                                                const std::string& temporary) {
  detail::RemoteConnection& c = *connection_;
  try {
    const std::optional<std::vector<std::string>> before = c.Names();
    // A leftover of an earlier run goes first: some servers refuse to
    // overwrite it.
    const RemoteOutcome stored = c.Store(source, temporary, /*delete_first=*/true);
    if (!stored.ok && stored.name_refused) return Refusal{stored.refusal, true};
    std::optional<std::vector<std::string>> listed;
    if (stored.ok || c.Alive()) listed = c.Names();
    // A leftover that the server would neither delete nor overwrite: the
    // upload went beside it (and the size of the name is the leftover's),
    // so this name is of no use.
    if (const std::vector<std::string> copies = CopiesOf(temporary, before, listed);
        !copies.empty()) {
      for (const std::string& copy : copies) DeleteOrName(copy, "copia");
      return Refusal{"STOR " + temporary + ": il server ha salvato il file come " + Joined(copies) +
                         " (" + temporary + " esistente non cancellabile né sostituibile)",
                     true};
    }
    if (!stored.ok) {
      // The temporary file of a broken or short transfer is useless, and
      // never takes the real name; a later upload would replace it anyway.
      if (c.Alive()) DeleteOrName(temporary, "file temporaneo");
      throw FtpError(stored.refusal, stored.transient);
    }
    NoteUnverifiedSize(stored, temporary);
    const RemoteOutcome renamed = c.Rename(temporary, name);
    if (renamed.ok) {
      PlaceUnderRealName(name, listed, "RNTO " + name, nullptr);
      return std::nullopt;
    }
    // Some servers refuse to rename onto an existing file: the previous file
    // goes first, and the complete new one takes its name.
    if (renamed.target_may_exist && c.Alive() && c.Delete(name).ok && c.Rename(temporary, name).ok)
      return std::nullopt;
    // A transient refusal (421, 450) or a connection lost meanwhile is worth
    // another try of the whole upload, not a direct store.
    if (renamed.transient || !c.Alive()) throw FtpError(renamed.refusal, /*transient=*/true);
    return Refusal{renamed.refusal, false};
  } catch (const StopRequestedError&) {
    DeleteAfterStop(temporary);
    throw;
  }
}

void FtpUploader::StoreDirect(UploadSource& source, const std::string& name,
                              const std::string& stored_temporary) {
  detail::RemoteConnection& c = *connection_;
  const std::optional<std::vector<std::string>> before = c.Names();
  // A short store is too late to keep the previous file, but the run log
  // says the truth.
  const RemoteOutcome stored = c.Store(source, name, /*delete_first=*/false);
  // A temporary file that could not be renamed is of no use; the server may
  // refuse its deletion too.
  if (!stored_temporary.empty() && c.Alive()) DeleteOrName(stored_temporary, "file temporaneo");
  if (!stored.ok && !(stored.size_mismatch && StoredBeside(source, name, before)))
    throw FtpError(stored.refusal, stored.transient);
  NoteUnverifiedSize(stored, name);
  PlaceUnderRealName(name, before, "STOR " + name, &source);
}

bool FtpUploader::StoredBeside(const UploadSource& source, const std::string& name,
                               const std::optional<std::vector<std::string>>& before) {
  detail::RemoteConnection& c = *connection_;
  if (!c.Alive()) return false;
  // A server that renames on collision put the file under the newest copy;
  // the size of name was that of the file already there.
  const std::vector<std::string> copies = CopiesOf(name, before, c.Names());
  if (copies.empty()) return false;
  if (c.VerifyStored(source, copies.back()).ok) return true;
  for (const std::string& copy : copies) DeleteOrName(copy, "copia");
  return false;
}

void FtpUploader::PlaceUnderRealName(const std::string& name,
                                     const std::optional<std::vector<std::string>>& before,
                                     const std::string& command, UploadSource* source) {
  detail::RemoteConnection& c = *connection_;
  const std::vector<std::string> copies = CopiesOf(name, before, c.Names());
  if (copies.empty()) return;
  // The server renames on collision: the new file is under copies.back()
  // (the highest number). The old file makes room, and the new one takes
  // its name.
  const std::string& landed = copies.back();
  const RemoteOutcome deleted = c.Delete(name);
  if (deleted.ok) {
    const std::string what =
        "Upload FTP di " + name + ": " + command + ": il server ha salvato il file come " + landed +
        " invece di sostituire " + name + "; " + name + " precedente cancellato e ";
    const RemoteOutcome renamed = c.Rename(landed, name);
    if (renamed.ok && CopiesOf(name, before, c.Names()).size() < copies.size()) {
      Notice(what + landed + " rinominato in " + name);
      for (const std::string& copy : copies)
        if (copy != landed) DeleteOrName(copy, "copia");
      return;
    }
    // A server that refuses renames too: with room made, the file is sent
    // again under its name.
    if (source != nullptr) {
      const std::optional<std::vector<std::string>> listed = c.Names();
      const RemoteOutcome stored = c.Store(*source, name, /*delete_first=*/false);
      if (stored.ok && CopiesOf(name, listed, c.Names()).empty()) {
        Notice(what + "file inviato di nuovo come " + name);
        for (const std::string& copy : copies) DeleteOrName(copy, "copia");
        return;
      }
      if (!stored.ok) {
        for (const std::string& copy : copies) DeleteOrName(copy, "copia");
        throw FtpError(stored.refusal, stored.transient);
      }
    }
  }
  for (const std::string& copy : copies) DeleteOrName(copy, "copia");
  throw FtpError(
      command + ": il server ha salvato il file come " + Joined(copies) + " invece di sostituire " +
      name + " (rinomina i file esistenti; " +
      (deleted.ok ? "rinomina rifiutata" : "cancellazione rifiutata: " + deleted.refusal) + ")");
}

void FtpUploader::DeleteOrName(const std::string& remote_name, const std::string& what) {
  const RemoteOutcome deleted = connection_->Delete(remote_name);
  if (deleted.ok) return;
  left_on_server_.push_back(remote_name);
  const std::string text = what + " " + remote_name + " non cancellato dal server (" +
                           deleted.refusal + "): da cancellare a mano";
  warnings_.push_back(text);
  Notice("Upload FTP: " + text);
}

void FtpUploader::NoteUnverifiedSize(const detail::RemoteOutcome& stored,
                                     const std::string& remote_name) {
  if (!stored.size_unverified) return;
  const std::string text =
      "dimensione di " + remote_name +
      " sul server non verificata: il server non risponde a SIZE, MLST né STAT";
  warnings_.push_back(text);
  Notice("Upload FTP: " + text);
}

void FtpUploader::DeleteAfterStop(const std::string& temporary) {
  // The stopped transfer has closed its connection: a fresh one, bounded so
  // that the process still ends within its grace time.
  try {
    if (!connection_) return;
    connection_->ForCleanup(kCleanupAfterStop)->Delete(temporary);
  } catch (const std::exception&) {
    // The stop goes on whatever the server did.
  }
}

void FtpUploader::Disconnect() {
  // Cleaning the handle up sends QUIT on a connection that is still open.
  connection_.reset();
}

}  // namespace et
