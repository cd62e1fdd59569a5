/*
 * Answers the skip-or-fail macros from the environment and the C library, asking again on every
 * call without caching anything.
 */
#include "support/requirements.h"

#include <locale.h>

#include <cstdlib>

namespace et::test {

std::string FirebirdServer() {
  const char* server = std::getenv("EXPORTTOTALE_FB_SERVER");
  return server ? server : "";
}

bool LocaleAvailable(const std::string& name) {
  locale_t locale = ::newlocale(LC_ALL_MASK, name.c_str(), nullptr);
  if (locale == nullptr) return false;
  ::freelocale(locale);
  return true;
}

bool FixturesRequired() {
  const char* required = std::getenv("EXPORTTOTALE_REQUIRE_FIXTURES");
  // Only the exact text "1" counts; an unset variable, "true" or "01" do not.
  return required != nullptr && std::string(required) == "1";
}

}  // namespace et::test
