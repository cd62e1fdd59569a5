#include "status/run_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "status/redaction.h"

namespace et {
namespace {

using Json = nlohmann::ordered_json;

// Runs ending together take turns for this long at most; the writes take
// milliseconds.
constexpr std::chrono::seconds kLockWait(10);
constexpr const char* kLockFileName = ".exporttotale_runs.lock";

std::string Clean(std::string_view text) { return Redacted(text, {}); }

// Far above any record's line; a longer line is no record, and is never
// held in memory whole.
constexpr std::size_t kLongestLine = 16 * 1024;

// Calls `on_line` with each non-empty line of the history file (without its
// line end) and `on_too_long` for each line longer than kLongestLine, which
// is skipped as it is read. Nothing happens when there is no file. Raises
// IoError when it cannot be read or is no regular file.
void ForEachLine(const std::string& path, const std::function<void(std::string_view)>& on_line,
                 const std::function<void()>& on_too_long) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    throw IoError("Storico delle esecuzioni " + path + " non leggibile: " + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    throw IoError("Storico delle esecuzioni " + path + " non è un file regolare");
  }
  std::string line;
  bool too_long = false;
  const auto end_line = [&] {
    if (too_long) {
      on_too_long();
    } else {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) on_line(line);
    }
    line.clear();
    too_long = false;
  };
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw IoError("Storico delle esecuzioni " + path + " non leggibile: " + std::strerror(errno));
    }
    if (n == 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const std::size_t stop = chunk.find('\n');
      const std::string_view part = chunk.substr(0, stop);
      if (!too_long && line.size() + part.size() > kLongestLine + 1) {
        too_long = true;
        line.clear();
      }
      if (!too_long) line.append(part);
      if (stop == std::string_view::npos) break;
      end_line();
      chunk.remove_prefix(stop + 1);
    }
  }
  if (too_long || !line.empty()) end_line();
}

}  // namespace

std::string RunRecordToJson(const RunRecord& record) {
  Json json;
  json["start"] = FormatIso8601(record.start);
  json["end"] = FormatIso8601(record.end);
  json["duration_seconds"] = std::chrono::duration<double>(record.end - record.start).count();
  json["run"] = record.run;
  json["outcome"] = std::string(OutcomeName(record.outcome));
  json["exit_status"] = record.exit_status;
  json["message"] = Clean(record.message);
  json["files"] = Json::array();
  for (const FileRecord& f : record.files) {
    json["files"].push_back({{"name", f.name},
                             {"lines", f.lines},
                             {"bytes", f.bytes},
                             {"uploaded", f.uploaded},
                             {"upload_error", Clean(f.upload_error)},
                             {"upload_attempts", f.upload_attempts},
                             {"upload_warnings", f.upload_warnings}});
  }
  json["triggers"] = Json::array();
  for (const TriggerRecord& t : record.triggers) {
    json["triggers"].push_back({{"key", t.key}, {"ok", t.ok}, {"error", Clean(t.error)}});
  }
  json["pings"] = Json::array();
  for (const PingRecord& p : record.pings) {
    json["pings"].push_back({{"ping", p.ping}, {"ok", p.ok}, {"error", Clean(p.error)}});
  }
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<RunRecord> RunRecordFromJson(std::string_view line) {
  const Json json = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  try {
    RunRecord record;
    const std::optional<WallTime> start = ParseIso8601(json.at("start").get<std::string>());
    const std::optional<WallTime> end = ParseIso8601(json.at("end").get<std::string>());
    const std::optional<RecordedOutcome> outcome =
        OutcomeFromName(json.at("outcome").get<std::string>());
    if (!start || !end || !outcome) return std::nullopt;
    record.start = *start;
    record.end = *end;
    // The whole seconds of the times lose what the duration keeps.
    if (json.contains("duration_seconds")) {
      record.end = record.start +
                   std::chrono::duration_cast<WallTime::duration>(
                       std::chrono::duration<double>(json.at("duration_seconds").get<double>()));
    }
    record.outcome = *outcome;
    record.run = json.at("run").get<std::string>();
    record.exit_status = json.at("exit_status").get<int>();
    record.message = json.value("message", "");
    for (const Json& f : json.value("files", Json::array())) {
      FileRecord& file = record.files.emplace_back(FileRecord{
          f.at("name").get<std::string>(), f.value("lines", 0LL), f.value("bytes", 0LL),
          f.value("uploaded", false), f.value("upload_error", ""), f.value("upload_attempts", 0)});
      for (const Json& warning : f.value("upload_warnings", Json::array()))
        if (warning.is_string()) file.upload_warnings.push_back(warning.get<std::string>());
    }
    for (const Json& t : json.value("triggers", Json::array())) {
      record.triggers.push_back(TriggerRecord{t.at("key").get<std::string>(), t.value("ok", false),
                                              t.value("error", "")});
    }
    for (const Json& p : json.value("pings", Json::array())) {
      record.pings.push_back(
          PingRecord{p.at("ping").get<std::string>(), p.value("ok", false), p.value("error", "")});
    }
    return record;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

void AppendRunHistory(const std::string& directory, const RunRecord& record, std::size_t keep) {
  const std::string dir = WithTrailingSeparator(directory);
  const std::string path = dir + kRunHistoryFileName;
  const std::optional<FileLock> lock = FileLock::Acquire(dir + kLockFileName, kLockWait);
  if (!lock) throw IoError("Storico delle esecuzioni " + path + " bloccato da un'altra esecuzione");

  // The last keep - 1 lines of the history; a line too long to be a record
  // goes.
  std::deque<std::string> lines;
  ForEachLine(
      path,
      [&](std::string_view line) {
        if (keep <= 1) return;
        lines.emplace_back(line);
        if (lines.size() > keep - 1) lines.pop_front();
      },
      [] {});
  std::string text;
  for (const std::string& line : lines) {
    text.append(line);
    text += '\n';
  }
  if (keep > 0) text += RunRecordToJson(record) + '\n';
  ReplaceFileAtomically(path, text);
}

RunHistory ReadRunHistory(const std::string& directory) {
  const std::string path = WithTrailingSeparator(directory) + kRunHistoryFileName;
  RunHistory history;
  ForEachLine(
      path,
      [&](std::string_view line) {
        if (std::optional<RunRecord> record = RunRecordFromJson(line)) {
          history.runs.push_back(std::move(*record));
        } else {
          ++history.unreadable_lines;
        }
      },
      [&] { ++history.unreadable_lines; });
  return history;
}

}  // namespace et
