/*
 * Stores a small probe file twice through the uploader, then deletes it, and reports how the
 * second store reached the name. A scoped LocalProbe writes the file into a fresh private
 * temporary directory, which is removed when the probe leaves scope, on an exception too.
 * ProbeUpload rewrites that file between the two stores. DescribeUploadMethod turns the resulting
 * method into the check's sentence.
 */
#include "publish/upload_probe.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "publish/errors.h"

namespace et {
namespace {

constexpr const char* kProbeText =
    "File di prova di exporttotale-admin check: viene cancellato subito.\r\n";
// The second store's content: another size, so that a server which keeps
// the first one under the name cannot pass for having replaced it.
constexpr const char* kSecondProbeText =
    "File di prova di exporttotale-admin check, seconda copia: viene cancellato subito.\r\n";

// A private directory holding the probe under its own name, removed with
// the object.
class LocalProbe {
 public:
  LocalProbe() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used when set and not empty, /tmp otherwise; mkdtemp fills in the six X's in
    // place, so the pattern then holds the created directory's path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/exporttotale-check-XXXXXX";
    if (!::mkdtemp(pattern.data()))
      throw FtpError("file di prova non creato in " + pattern + ": " + std::strerror(errno));
    directory_ = pattern;
    path_ = directory_ + "/" + kUploadProbeName;
    Write(kProbeText);
  }
  void Write(const char* text) const {
    // Truncating the file means the second text fully replaces the first. The stream is tested
    // after close, so a failed final flush is raised too.
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw FtpError("file di prova " + path_ + " non scritto");
  }
  // The file is unlinked first because rmdir removes only an empty directory.
  ~LocalProbe() {
    ::unlink(path_.c_str());
    ::rmdir(directory_.c_str());
  }
  LocalProbe(const LocalProbe&) = delete;
  LocalProbe& operator=(const LocalProbe&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

}  // namespace

UploadProbeOutcome ProbeUpload(FtpUploader& uploader) {
  const LocalProbe probe;
  // The first store's method is not kept: only the second, made over an existing name, shows what
  // every run after the first meets.
  uploader.Upload(probe.Path());
  probe.Write(kSecondProbeText);
  UploadProbeOutcome outcome;
  outcome.method = uploader.Upload(probe.Path());
  // A failed delete is reported in the outcome rather than raised, because by this point both
  // stores have returned.
  try {
    uploader.Delete(kUploadProbeName);
  } catch (const FtpError& e) {
    outcome.not_deleted = e.what();
  }
  return outcome;
}

std::string DescribeUploadMethod(FtpUploader::UploadMethod method) {
  switch (method) {
    case FtpUploader::UploadMethod::kHiddenTemporary:
      return "un'esecuzione carica ogni file come .NOME.part e poi lo rinomina in NOME";
    case FtpUploader::UploadMethod::kTemporary:
      return "un'esecuzione carica ogni file come NOME.part e poi lo rinomina in NOME";
    case FtpUploader::UploadMethod::kDirect:
      // kDirect breaks out of the switch to the text that follows it.
      break;
  }
  return "un'esecuzione carica ogni file direttamente come NOME: un trasferimento interrotto "
         "può lasciarlo incompleto";
}

}  // namespace et
