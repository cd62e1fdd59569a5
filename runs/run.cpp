/*
 * Chooses the run from the first command-line argument and dispatches on it. The setting keys, the
 * status name and the export function follow the same three-way choice, with the stock run as the
 * fallback.
 */
#include "runs/run.h"

#include "runs/configuration.h"
#include "runs/price_list_run.h"
#include "runs/promo_stock_run.h"
#include "runs/stock_run.h"

namespace et {

RunKind RunKindFromArguments(const std::vector<std::string>& args) {
  // Only the first argument is read. No argument, or any other one such as "-x", gives the stock
  // run.
  if (args.empty()) return RunKind::kStock;
  if (args.front() == "-p") return RunKind::kPriceList;
  if (args.front() == "-s") return RunKind::kPromoStock;
  return RunKind::kStock;
}

SettingKeys SettingKeysOf(RunKind kind) {
  // The export directory's key comes first, ahead of the run's own keys.
  SettingKeys keys = {ExportDirectoryKey()};
  switch (kind) {
    case RunKind::kPriceList:
      Append(keys, PriceListRunSettings::Keys());
      return keys;
    case RunKind::kPromoStock:
      Append(keys, PromoStockRunSettings::Keys());
      return keys;
    case RunKind::kStock:
      break;
  }
  Append(keys, StockRunSettings::Keys());
  return keys;
}

const char* RunStatusName(RunKind kind) {
  switch (kind) {
    case RunKind::kPriceList:
      return kPriceListRunName;
    case RunKind::kPromoStock:
      return kPromoStockRunName;
    case RunKind::kStock:
      break;
  }
  return kStockRunName;
}

RunOutcome Run(RunKind kind, const RunEnvironment& env, RunReport& report) {
  // The report learns the export directory as soon as it is read, so a run halted during the lock
  // wait still writes its status there.
  std::optional<Configuration> configuration = LoadConfiguration(
      env, [&](const std::string& directory) { report.SetExportDirectory(directory); });
  if (!configuration) return RunOutcome::kHalted;
  switch (kind) {
    case RunKind::kPriceList:
      return RunPriceListExport(*configuration, env, report);
    case RunKind::kPromoStock:
      return RunPromoStockExport(*configuration, env, report);
    case RunKind::kStock:
      break;
  }
  return RunStockExport(*configuration, env, report);
}

}  // namespace et
