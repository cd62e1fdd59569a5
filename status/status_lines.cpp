/*
 * Turns run records into one-line summaries and checks whether the newest run of each kind
 * completed. FormatRunLine builds a line from the start time, run name, an Italian outcome word,
 * exit status and duration, then adds the message and a segment for each file, each trigger and
 * each failed ping. Free text goes through OneLine first. FormatNewestRuns walks a history kept
 * oldest first from its end. NewestRunOfEveryKindCompleted keeps the last outcome seen for each
 * run name.
 */
#include "status/status_lines.h"

#include <charconv>
#include <chrono>
#include <map>

#include "status/redaction.h"

namespace et {
namespace {

// Redacts first (with an empty extra list), then turns every control byte below 0x20 and DEL into
// a space, so a message holding a newline or tab cannot split the summary line. Bytes from 0x80 up
// are left alone, so UTF-8 text passes through unchanged.
std::string OneLine(std::string_view text) {
  std::string out = Redacted(text, {});
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return out;
}

// The return after the switch catches a value outside the four enumerators and reports it as
// halted.
std::string_view OutcomeWords(RecordedOutcome outcome) {
  switch (outcome) {
    case RecordedOutcome::kCompleted:
      return "completata";
    case RecordedOutcome::kFailed:
      return "fallita";
    case RecordedOutcome::kHalted:
      return "arrestata";
    case RecordedOutcome::kStopped:
      return "interrotta";
  }
  return "arrestata";
}

// Fixed notation with one decimal: a duration of 83.46 s becomes "83.5 s".
std::string Seconds(WallTime::duration d) {
  char text[32];
  const double seconds = std::chrono::duration<double>(d).count();
  const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1);
  return std::string(text, result.ptr) + " s";
}

}  // namespace

// Shape: "<start> giacenze fallita (233, 12.0 s): <message>; a.csv 10 righe 512 byte non caricato
// (<reason>) in 3 tentativi [<warning>]; <key> ok; ping fail errore (<error>)".
std::string FormatRunLine(const RunRecord& record) {
  std::string line = FormatIso8601(record.start) + " " + record.run + " " +
                     std::string(OutcomeWords(record.outcome)) + " (" +
                     std::to_string(record.exit_status) + ", " +
                     Seconds(record.end - record.start) + ")";
  if (!record.message.empty()) line += ": " + OneLine(record.message);
  for (const FileRecord& f : record.files) {
    line += "; " + OneLine(f.name) + " " + std::to_string(f.lines) + " righe " +
            std::to_string(f.bytes) + " byte ";
    line += f.uploaded ? "caricato" : "non caricato";
    // The upload error is shown only for a file that was not uploaded, and the attempt count only
    // above one.
    if (!f.uploaded && !f.upload_error.empty()) line += " (" + OneLine(f.upload_error) + ")";
    if (f.upload_attempts > 1) line += " in " + std::to_string(f.upload_attempts) + " tentativi";
    for (const std::string& warning : f.upload_warnings) line += " [" + OneLine(warning) + "]";
  }
  for (const TriggerRecord& t : record.triggers) {
    line += "; " + t.key + (t.ok ? " ok" : " errore");
    if (!t.ok && !t.error.empty()) line += " (" + OneLine(t.error) + ")";
  }
  for (const PingRecord& p : record.pings) {
    // Successful pings add nothing; only failures appear.
    if (p.ok) continue;
    line += "; ping " + p.ping + " errore";
    if (!p.error.empty()) line += " (" + OneLine(p.error) + ")";
  }
  return line;
}

std::vector<std::string> FormatNewestRuns(const std::vector<RunRecord>& oldest_first,
                                          std::size_t count) {
  std::vector<std::string> lines;
  // Newest first, at most count lines: from a history of 5 with count 3 this gives runs 5, 4 and
  // 3. A count of 0 gives none.
  for (auto it = oldest_first.rbegin(); it != oldest_first.rend() && lines.size() < count; ++it) {
    lines.push_back(FormatRunLine(*it));
  }
  return lines;
}

bool NewestRunOfEveryKindCompleted(const std::vector<RunRecord>& oldest_first) {
  // An empty history counts as not completed.
  if (oldest_first.empty()) return false;
  std::map<std::string, RecordedOutcome> newest;
  // Assigning in oldest-first order leaves each run name's newest outcome. If giacenze failed and
  // then completed, it counts as completed.
  for (const RunRecord& r : oldest_first) newest[r.run] = r.outcome;
  for (const auto& [run, outcome] : newest) {
    if (outcome != RecordedOutcome::kCompleted) return false;
  }
  return true;
}

}  // namespace et
