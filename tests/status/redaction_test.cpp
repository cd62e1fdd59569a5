#include "status/redaction.h"

#include <gtest/gtest.h>

namespace et {
namespace {

TEST(Redacted, DropsUrlCredentialsAndSecrets) {
  const struct {
    const char* text;
    std::vector<std::string> secrets;
    const char* redacted;
  } cases[] = {
      {"https://u:p@host/path?q=a@b", {}, "https://host/path?q=a@b"},
      {"ftp://user@host", {}, "ftp://host"},
      {"two http://a:b@x/ and https://c:d@y:8443", {}, "two http://x/ and https://y:8443"},
      {"no url, mail a@b.it", {}, "no url, mail a@b.it"},
      {"http://host/p@q", {}, "http://host/p@q"},
      {"login with Segreta99 refused", {"Segreta99"}, "login with *** refused"},
      {"x Segreta99 y Segreta99", {"Segreta99", ""}, "x *** y ***"},
      {"nothing to hide", {""}, "nothing to hide"},
  };
  for (const auto& c : cases) EXPECT_EQ(Redacted(c.text, c.secrets), c.redacted) << c.text;
}

TEST(UrlPassword, ThePasswordPartOfTheCredentials) {
  const struct {
    const char* url;
    const char* password;
  } cases[] = {
      {"https://u:p4ss@host/", "p4ss"}, {"https://u@host/", ""}, {"https://host/a:b@c", ""},
      {"http://:only@h", "only"},       {"not a url", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlPassword(c.url), c.password) << c.url;
}

}  // namespace
}  // namespace et
