#include "publish/masked_credentials.h"

#include <gtest/gtest.h>

namespace et {
namespace {

TEST(MaskCredentials, HidesTheUserAndPasswordInFrontOfTheHost) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"ftp.example.com", "ftp.example.com"},
      {"127.0.0.1:2121", "127.0.0.1:2121"},
      {"utente:segreta@ftp.example.com:21", "***@ftp.example.com:21"},
      {"segreta@ftp.example.com", "***@ftp.example.com"},
      {"ftps://utente:segreta@ftp.example.com", "ftps://***@ftp.example.com"},
      {"sftp://utente@[::1]:22", "sftp://***@[::1]:22"},
      // A password may hold '@' and '/': everything up to the last '@' goes.
      {"http://utente:se@gr/eta@web.example.com/importa.php",
       "http://***@web.example.com/importa.php"},
      {"https://u:p@web.example.com/x.php?mail=a@b.it#c@d",
       "https://***@web.example.com/x.php?mail=a@b.it#c@d"},
      // An '@' only in the query or fragment is no credential.
      {"https://web.example.com/x.php?mail=a@b.it", "https://web.example.com/x.php?mail=a@b.it"},
      {"http://web.example.com/x.php#a@b", "http://web.example.com/x.php#a@b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MaskCredentials(c.text), c.shown);
  }
}

}  // namespace
}  // namespace et
