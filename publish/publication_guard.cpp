#include "publish/publication_guard.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "platform/text_file.h"

namespace et {
namespace {

using Json = nlohmann::ordered_json;

// The record as kept, and what is wrong with it when it cannot be read.
struct Counts {
  Json json = Json::object();
  std::string damage;  // empty when the record is sound (or missing)
};

// A missing record holds no counts: the next upload of each file is
// published and starts them. A damaged one is said to be so, and holds
// none either; its new record starts from what could be read.
Counts ReadCounts(const std::string& path) {
  Counts counts;
  if (!PathExists(path)) return counts;
  try {
    Json json = Json::parse(ReadFileBytes(path), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) {
      counts.damage = "non è JSON valido";
    } else if (!json.is_object()) {
      counts.damage = "non è un oggetto JSON";
    } else {
      counts.json = std::move(json);
    }
  } catch (const std::exception& e) {
    counts.damage = e.what();
  }
  return counts;
}

}  // namespace

bool PublishAnywayRequested() {
  const char* value = std::getenv(kPublishAnywayVariable);
  return value && std::string_view(value) == "1";
}

std::optional<std::string> CollapseReason(const std::string& file_name, long long previous,
                                          long long current, int max_drop_percent) {
  if (max_drop_percent <= 0 || current >= previous) return std::nullopt;
  // Whole numbers throughout: a drop of exactly the limit still publishes.
  if ((previous - current) * 100 <= previous * max_drop_percent) return std::nullopt;
  return "File " + file_name + " non pubblicato: " + std::to_string(current) +
         " righe di dati contro " + std::to_string(previous) +
         " dell'ultimo caricamento riuscito (calo oltre il " + std::to_string(max_drop_percent) +
         "%)";
}

PublicationGuard::PublicationGuard(const std::string& export_directory, std::string run,
                                   int max_drop_percent, bool publish_anyway)
    : path_(WithTrailingSeparator(export_directory) + kPublishedLinesFileName),
      run_(std::move(run)),
      max_drop_percent_(max_drop_percent),
      publish_anyway_(publish_anyway) {}

PublicationGuard::Previous PublicationGuard::PreviousOf(const std::string& file_name) const {
  const Counts counts = ReadCounts(path_);
  if (!counts.damage.empty()) return {std::nullopt, counts.damage};
  const auto run = counts.json.find(run_);
  if (run == counts.json.end()) return {};
  if (!run->is_object()) return {std::nullopt, "la voce \"" + run_ + "\" non è un oggetto"};
  const auto file = run->find(file_name);
  if (file == run->end()) return {};
  // A count as text, a fraction, a negative count or one beyond 64 bits is
  // no count.
  const bool whole = file->is_number_integer() &&
                     (file->is_number_unsigned() ? file->get<unsigned long long>() <=
                                                       static_cast<unsigned long long>(INT64_MAX)
                                                 : file->get<long long>() >= 0);
  if (!whole) {
    return {std::nullopt, "il conteggio di " + file_name + " non è un numero intero di righe (" +
                              file->dump() + ")"};
  }
  return {file->get<long long>(), {}};
}

GuardVerdict PublicationGuard::Check(const std::string& file_name, long long data_lines) const {
  GuardVerdict verdict;
  if (max_drop_percent_ <= 0) return verdict;
  const Previous previous_count = PreviousOf(file_name);
  if (!previous_count.damage.empty()) {
    // A guard that cannot read its measure holds the file back, as if it
    // had shrunk: it never turns itself off without a word.
    verdict.reason = "File " + file_name + " non pubblicato: registro delle righe pubblicate " +
                     path_ + " illeggibile (" + previous_count.damage + ")";
    verdict.publish = publish_anyway_;
    return verdict;
  }
  const std::optional<long long> previous = previous_count.lines;
  if (!previous) return verdict;
  if (std::optional<std::string> reason =
          CollapseReason(file_name, *previous, data_lines, max_drop_percent_)) {
    verdict.reason = std::move(*reason);
    verdict.publish = publish_anyway_;
  }
  return verdict;
}

void PublicationGuard::RecordUpload(const std::string& file_name, long long data_lines) {
  Json counts = ReadCounts(path_).json;
  if (!counts[run_].is_object()) counts[run_] = Json::object();
  counts[run_][file_name] = data_lines;
  ReplaceFileAtomically(path_, counts.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace et
