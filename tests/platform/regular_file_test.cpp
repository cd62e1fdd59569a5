// Configuration files are read only when they are regular files of
// reasonable size: a FIFO, a device, a directory or a huge file is refused
// at once, naming the file and what it is.
#include "platform/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/error.h"
#include "support/temp_dir.h"

namespace et {
namespace {

TEST(ReadRegularFile, RefusesWhatIsNoRegularFileOrTooLarge) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* what;  // in the message
  } cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "è una FIFO"},
      {"link to /dev/zero",
       [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "è un dispositivo"},
      {"directory", [](const std::string& p) { std::filesystem::create_directory(p); },
       "è una directory"},
      {"one byte past 1 MiB",
       [](const std::string& p) {
         test::WriteFile(p, std::string(kConfigurationFileLimit + 1, 'a'));
       },
       "è troppo grande (oltre 1 MiB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.File("dati.ini");
    c.make(path);
    try {
      ReadRegularFile(path);
      ADD_FAILURE() << "read";
    } catch (const IoError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Il file \"" + path + "\" non viene letto: " + std::string(c.what));
    }
  }
}

TEST(ReadRegularFile, ReadsARegularFileUpToTheLimitAndTellsAMissingOne) {
  test::TempDir dir;
  EXPECT_EQ(ReadRegularFile(dir.File("assente.ini")), std::nullopt);
  EXPECT_EQ(ReadRegularFile(dir.File("assente/dati.ini")), std::nullopt);
  const std::string full(kConfigurationFileLimit, 'a');
  test::WriteFile(dir.File("pieno.ini"), full);
  EXPECT_EQ(ReadRegularFile(dir.File("pieno.ini")), full);
  test::WriteFile(dir.File("piccolo.ini"), "[CONFIG]\r\n");
  EXPECT_EQ(ReadRegularFile(dir.File("piccolo.ini"), 10), "[CONFIG]\r\n");
  EXPECT_THROW(ReadRegularFile(dir.File("piccolo.ini"), 9), IoError);
}

}  // namespace
}  // namespace et
