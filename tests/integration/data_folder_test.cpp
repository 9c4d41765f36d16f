// The data folder that holds the token and the terminal id, when another account may have made
// or linked it first: in the temporary folder (the fallback without HOME) and in the account's
// own application-data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "commands/simple_commands.h"
#include "commands/terminal_identity.h"
#include "local_api/data_dir.h"
#include "support/command_environment.h"

namespace vordan::local_api {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::write_all;

constexpr const char* kPlantedId = "PLANTED-ID-0000";
constexpr const char* kPlantedToken = "planted-token";

class DataFolder : public testing::CommandEnvironment {
 protected:
  // Somewhere else, for a link to lead to.
  std::string elsewhere() const { return scratch_ / "elsewhere"; }
  // A folder as another account would leave it, already holding an id and a token.
  static void plant(const std::string& folder, std::uint32_t mode) {
    fs::create_directories(folder);
    chmod(folder.c_str(), mode);
    write_all(folder + "/marlo-terminal-id.txt", kPlantedId);
    write_all(folder + "/local-api.token", kPlantedToken);
  }
  static bool give_away(const std::string& path) {
    return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0;
  }

  // What the commands make of the planted files in `where`: used, or neither read nor written.
  static void expect_trusted(bool trusted, const std::string& where, const char* label) {
    const std::string id = commands::get_terminal_identity().terminalId;
    const std::string token = commands::local_api_token();
    if (trusted) {
      EXPECT_EQ(id, kPlantedId) << label;
      EXPECT_EQ(token, kPlantedToken) << label;
      return;
    }
    EXPECT_NE(id, kPlantedId) << label;
    EXPECT_NE(commands::get_terminal_identity().terminalId, id) << label << ": nothing stored";
    EXPECT_EQ(token, "") << label;
    EXPECT_EQ(read_all(where + "/marlo-terminal-id.txt"), kPlantedId) << label;
  }
};

TEST_F(DataFolder, InTheTemporaryFolderOnlyAPrivateFolderOfTheAccountIsUsed) {
  unset("HOME");
  const std::string fallback = tmp() + "/Vordan-4417";
  ASSERT_EQ(local_api_data_dir(), fallback);
  ASSERT_EQ(commands::terminal_id_folder(), fallback);

  struct Case {
    const char* label;
    std::function<bool()> plant;  // false: the case cannot be set up here
    std::string where;            // the folder that holds the planted files
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"a private folder of the account", [&] { return plant(fallback, 0700), true; }, fallback,
       true},
      {"a link to another folder",
       [&] {
         plant(elsewhere(), 0700);
         fs::create_directory_symlink(elsewhere(), fallback);
         return true;
       },
       elsewhere(), false},
      {"a folder open to others", [&] { return plant(fallback, 0777), true; }, fallback, false},
      {"a folder of another account",
       [&] {
         plant(fallback, 0700);
         return give_away(fallback);
       },
       fallback, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(fallback);
    fs::remove_all(elsewhere());
    if (!c.plant()) {
      std::cout << "skipped, needs root: " << c.label << "\n";
      continue;
    }
    expect_trusted(c.trusted, c.where, c.label);
    EXPECT_EQ(create_data_folder(fallback).has_value(), c.trusted) << c.label;
  }

  // Missing: made private, and the id is kept there.
  fs::remove_all(fallback);
  const std::string id = commands::get_terminal_identity().terminalId;
  EXPECT_EQ(testing::mode_of(fallback), 0700u);
  EXPECT_EQ(commands::get_terminal_identity().terminalId, id);
}

TEST_F(DataFolder, InTheApplicationDataFolderALinkIsFollowedToAFolderOfTheAccount) {
  const std::string folder = home() + "/.local/share/Vordan-4417";
  fs::create_directories(home() + "/.local/share");
  plant(elsewhere(), 0755);
  fs::create_directory_symlink(elsewhere(), folder);
  expect_trusted(true, elsewhere(), "a link of the account to its moved folder");
  EXPECT_TRUE(create_data_folder(folder).has_value());

  if (!give_away(elsewhere())) GTEST_SKIP() << "needs root to make a folder of another user";
  expect_trusted(false, elsewhere(), "a link to a folder of another account");
  EXPECT_FALSE(create_data_folder(folder).has_value());
}

}  // namespace
}  // namespace vordan::local_api
