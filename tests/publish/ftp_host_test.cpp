#include "publish/ftp_host.h"

#include <gtest/gtest.h>

namespace et {
namespace {

struct HostCase {
  const char* text;
  bool valid;
  const char* host;
  int port;
};

TEST(ParseFtpHost, ReadsHostAndOptionalPort) {
  const HostCase cases[] = {
      {"ftp.example.com", true, "ftp.example.com", 21},
      {"ftp.example.com:2121", true, "ftp.example.com", 2121},
      {"192.168.1.10", true, "192.168.1.10", 21},
      {"127.0.0.1:65535", true, "127.0.0.1", 65535},
      {"127.0.0.1:1", true, "127.0.0.1", 1},
      {"[::1]:2121", true, "::1", 2121},
      {"[::1]", true, "::1", 21},
      {"::1", true, "::1", 21},
      {"fe80::1:2", true, "fe80::1:2", 21},  // bare IPv6: every colon is the address's
      {" host", true, " host", 21},          // used as read, not trimmed
      {"host:", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:21x", false, "", 0},
      {"host:-21", false, "", 0},
      {"host:000021", false, "", 0},
      {":21", false, "", 0},
      {"[::1", false, "", 0},
      {"[::1]21", false, "", 0},
      {"[]:21", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text: '") + c.text + "'");
    const auto endpoint = ParseFtpHost(c.text);
    ASSERT_EQ(endpoint.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(endpoint->host, c.host);
    EXPECT_EQ(endpoint->port, c.port);
  }
}

TEST(ParseUploadAddress, TheSchemeNamesTheProtocolAndItsPort) {
  struct Case {
    const char* text;
    bool valid;
    UploadProtocol protocol;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"ftp.example.com", true, UploadProtocol::kFtp, "ftp.example.com", 21},
      {"ftps://ftp.example.com", true, UploadProtocol::kFtps, "ftp.example.com", 990},
      {"FTPS://ftp.example.com:2990", true, UploadProtocol::kFtps, "ftp.example.com", 2990},
      {"sftp://ssh.example.com", true, UploadProtocol::kSftp, "ssh.example.com", 22},
      {"Sftp://[::1]:2222", true, UploadProtocol::kSftp, "::1", 2222},
      {"sftp://::1", true, UploadProtocol::kSftp, "::1", 22},
      {"sftp://", false, UploadProtocol::kSftp, "", 0},
      {"sftp://host:0", false, UploadProtocol::kSftp, "", 0},
      // Another scheme is no scheme: its colon makes the port unreadable.
      {"ftp://host", false, UploadProtocol::kFtp, "", 0},
      {"scp://host", false, UploadProtocol::kFtp, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text: '") + c.text + "'");
    const auto address = ParseUploadAddress(c.text);
    ASSERT_EQ(address.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(address->protocol, c.protocol);
    EXPECT_EQ(address->endpoint.host, c.host);
    EXPECT_EQ(address->endpoint.port, c.port);
  }
}

TEST(FtpHostForLog, DropsControlCharactersAndCredentials) {
  struct Case {
    std::string host;
    std::string shown;
  };
  const Case cases[] = {
      {"ftp.example.com", "ftp.example.com"},
      {"[::1]:2121", "[::1]:2121"},
      {" host ", " host "},
      {"utente:segreta@ftp.example.com:21", "ftp.example.com:21"},
      {"utente@ftp.example.com", "ftp.example.com"},
      {"utente:se@greta@ftp.example.com", "ftp.example.com"},
      {"ftp://utente:segreta@ftp.example.com/dir", "ftp://ftp.example.com/dir"},
      {"ftp.example.com\r\nDELE x", "ftp.example.comDELE x"},
      {std::string("ftp.example.com\0coda", 20) + "\t\x1B\x7F", "ftp.example.comcoda"},
      {"utente:segr\r\neta@host", "host"},
      {"\xC3\xA8host", "\xC3\xA8host"},  // bytes above 0x7F are text, not control
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(&c - cases));
    EXPECT_EQ(FtpHostForLog(c.host), c.shown);
  }
}

}  // namespace
}  // namespace et
