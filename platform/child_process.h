// Another program run to its end: what it was given on standard input, what
// it wrote, and how it ended. For the system's own tools (systemd-creds),
// never for anything a setting names.
#pragma once

#include <string>
#include <vector>

namespace et {

struct ChildResult {
  int exit_status = -1;  // the status it exited with; -1 when a signal ended it
  std::string out;       // its standard output
  std::string err;       // its standard error
};

// Runs `argv` (argv[0] looked up in PATH) with `input` as its standard
// input, and waits for its end. Raises Error when it cannot be started.
ChildResult RunChild(const std::vector<std::string>& argv, const std::string& input);

// True when `program` is an executable file in one of the directories of
// PATH.
bool ProgramOnPath(const std::string& program);

}  // namespace et
