// The part of "exporttotale-admin check" that prepares, without executing
// them, every statement a run would send to the business database.
#pragma once

#include <functional>
#include <string>

#include "fb/attachment.h"
#include "runs/run.h"
#include "runs/settings_declaration.h"

namespace et {

// One statement's outcome: the step's name, and the reason when the
// database refused it or returns a column this program cannot read (empty
// when it prepared).
struct StatementCheck {
  std::string step;
  std::string failure;
};

// Prepares each statement of a run of `kind` with the settings `values` on
// `business` in a read-only transaction that is rolled back, and reports
// each one to `report`. A failure names the export, the column when known
// and the engine's words; on a server of Firebird 4 or later it ends with
// the server setting that helps. Settings that a run would refuse leave out
// the statements that need them (the run's own check says why).
void CheckRunStatements(RunKind kind, const SettingValues& values, fb::Attachment& business,
                        const std::function<void(const StatementCheck&)>& report);

}  // namespace et
