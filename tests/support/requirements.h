// What some cases need of the machine beyond the suite itself: the Firebird
// server of the test run and the Italian locale. A case without them is
// skipped with the reason, and reported as skipped, never as passed.
// scripts/test provides both (it starts the server and runs install-deps)
// and sets EXPORTTOTALE_REQUIRE_FIXTURES=1: there a missing one fails the
// case instead, so that a run meant to be complete cannot pass with
// cases left out.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace et::test {

// The address of the Firebird server of the test run
// (EXPORTTOTALE_FB_SERVER); empty when none was started.
std::string FirebirdServer();

// True when the locale can be made (it has been generated here).
bool LocaleAvailable(const std::string& name);

// True when EXPORTTOTALE_REQUIRE_FIXTURES is "1".
bool FixturesRequired();

}  // namespace et::test

// Skips the current case, or fails it where fixtures are required, with the
// reason; returns from the function, as GTEST_SKIP does.
#define ET_SKIP_WITHOUT(reason)                                                         \
  do {                                                                                  \
    if (::et::test::FixturesRequired()) {                                               \
      GTEST_FAIL() << (reason) << " (EXPORTTOTALE_REQUIRE_FIXTURES=1: it is required)"; \
    }                                                                                   \
    GTEST_SKIP() << (reason);                                                           \
  } while (false)

// The current case needs the Firebird server of the test run.
#define ET_REQUIRE_FIREBIRD_SERVER()                                                          \
  do {                                                                                        \
    if (::et::test::FirebirdServer().empty()) {                                               \
      ET_SKIP_WITHOUT("no Firebird server for this test run (EXPORTTOTALE_FB_SERVER unset)"); \
    }                                                                                         \
  } while (false)

// The current case needs the locale `name` (scripts/install-deps generates
// it_IT.UTF-8).
#define ET_REQUIRE_LOCALE(name)                                                    \
  do {                                                                             \
    if (!::et::test::LocaleAvailable(name)) {                                      \
      ET_SKIP_WITHOUT(std::string("locale ") + (name) + " is not generated here"); \
    }                                                                              \
  } while (false)
