/*
 * get_terminal_identity reads a terminal id from a text file in a per-user data folder and keeps
 * it, trimmed and upper-cased, when it is UTF-8 and long enough. Otherwise it writes a new
 * "MARLO-<hex>-<hex>" id with mode 0600 and answers that. A link or FIFO at that path, or a file
 * over 64 KiB, is replaced, and the link's target and the oversized file are never read whole.
 * When the folder cannot be created, each call answers a different new id. The folder and the host
 * name come from environment variables, with fixed fallbacks.
 */
#include "commands/terminal_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_environment.h"

namespace vordan::commands {
namespace {

namespace fs = std::filesystem;

class TerminalIdentity : public testing::CommandEnvironment {
 protected:
  // The folder that terminal_id_folder gives when only HOME is set, as FolderFollowsTheEnvironment
  // checks.
  std::string id_folder() const { return home() + "/.local/share/Vordan-4417"; }
  std::string id_file() const { return id_folder() + "/marlo-terminal-id.txt"; }
  // Writes content exactly as given, creating the folder first.
  void store(const std::string& content) {
    fs::create_directories(id_folder());
    testing::write_all(id_file(), content);
  }
};

// Shape of a newly made id: two upper-case hex numbers of at most 8 and 16 digits.
const std::regex kNewId("MARLO-[0-9A-F]{1,8}-[0-9A-F]{1,16}");

// The first number lies between the 6-character prefix and the last dash. For "MARLO-1A-0F", first
// is "1A" and second is "0F", and the leading zero in the second makes it fail.
bool canonical_hex(const std::string& id) {
  // No leading zeros: each number is "0" or starts with another digit.
  const std::string first = id.substr(6, id.rfind('-') - 6);
  const std::string second = id.substr(id.rfind('-') + 1);
  for (const std::string& n : {first, second}) {
    if (n.size() > 1 && n[0] == '0') return false;
  }
  return true;
}

TEST_F(TerminalIdentity, StoredIdIsTrimmedUpperCasedAndLeftOnDisk) {
  struct Case {
    const char* label;
    std::string stored;
    std::string id;  // empty: a new id replaces the stored one
  };
  // Content is trimmed of white space and upper-cased. Eleven bytes pass and ten do not, and
  // length is counted in bytes, so a byte-order mark counts toward it and is kept. Content that is
  // not UTF-8, empty or only white space is replaced.
  const std::vector<Case> cases = {
      {"trimmed and upper-cased", " abc-defghijk\n", "ABC-DEFGHIJK"},
      {"11 bytes accepted", "abcdefghijk", "ABCDEFGHIJK"},
      {"10 bytes refused", "abcdefghij", ""},
      {"8 bytes refused", "abc-1234", ""},
      {"bytes not letters count", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9X"},
      {"byte-order mark kept and counted",
       "\xEF\xBB\xBF"
       "abcdefgh",
       "\xEF\xBB\xBF"
       "ABCDEFGH"},
      {"not UTF-8", "abcdefghijkl\xff", ""},
      {"empty", "", ""},
      {"only white space", " \t\n ", ""},
  };
  for (const Case& c : cases) {
    store(c.stored);
    const std::string id = get_terminal_identity().terminalId;
    if (!c.id.empty()) {
      EXPECT_EQ(id, c.id) << c.label;
      // An accepted id leaves the file byte for byte as stored, untrimmed.
      EXPECT_EQ(testing::read_all(id_file()), c.stored) << c.label;
    } else {
      EXPECT_TRUE(std::regex_match(id, kNewId)) << c.label << ": " << id;
      // A refused id is overwritten with the new id alone.
      EXPECT_EQ(testing::read_all(id_file()), id) << c.label;
    }
  }
}

TEST_F(TerminalIdentity, NewIdIsStoredPrivatelyAndKept) {
  const std::string id = get_terminal_identity().terminalId;
  EXPECT_TRUE(std::regex_match(id, kNewId)) << id;
  EXPECT_TRUE(canonical_hex(id)) << id;
  EXPECT_EQ(testing::read_all(id_file()), id);
  struct stat status {};
  ASSERT_EQ(stat(id_file().c_str(), &status), 0);
  // Only the owner may read and write the file.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(id_folder()), fs::directory_iterator()), 1);
  // A second call reads the stored id back instead of making a new one.
  EXPECT_EQ(get_terminal_identity().terminalId, id);
}

// Bytes this process has read through read() and its kind so far.
std::uint64_t bytes_read_so_far() {
  std::istringstream io(testing::read_all("/proc/self/io"));
  for (std::string key; io >> key;) {
    std::uint64_t value = 0;
    io >> value;
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

TEST_F(TerminalIdentity, PaddedIdsAreKeptAndPlantedOrHugeFilesAreNot) {
  fs::create_directories(id_folder());
  const std::string victim = scratch_ / "victim.txt";
  testing::write_all(victim, "SECRET-OF-SOMEBODY-ELSE");
  // 64 KiB: a file up to this size may still give a kept id, and one byte more does not.
  constexpr std::size_t kBound = 64 * 1024;
  const std::string id = "abcdefghijk";
  struct Case {
    const char* label;
    std::function<void()> plant;
    std::string id;  // empty: a new id replaces what was planted
  };
  // A link or FIFO at the id path must become a regular file holding a new id. White-space padding
  // is trimmed as long as the file is at most kBound bytes; at kBound + 1 bytes a new id replaces
  // it.
  const std::vector<Case> cases = {
      {"a link at the id path", [&] { fs::create_symlink(victim, id_file()); }, ""},
      {"a FIFO at the id path", [&] { ASSERT_EQ(mkfifo(id_file().c_str(), 0600), 0); }, ""},
      {"padded past 4 KiB",
       [&] { testing::write_all(id_file(), "\n" + id + std::string(5000, ' ')); }, "ABCDEFGHIJK"},
      {"padded up to the bound",
       [&] { testing::write_all(id_file(), id + std::string(kBound - id.size(), '\n')); },
       "ABCDEFGHIJK"},
      {"one byte over the bound",
       [&] { testing::write_all(id_file(), id + std::string(kBound - id.size() + 1, '\n')); }, ""},
  };
  for (const Case& c : cases) {
    fs::remove(id_file());
    c.plant();
    // The file is read only when it is a regular file and not a link, so the test itself never
    // opens the FIFO or follows the link.
    const std::string stored = fs::is_regular_file(fs::symlink_status(id_file()))
                                   ? testing::read_all(id_file())
                                   : std::string();
    const std::string answered = get_terminal_identity().terminalId;
    if (!c.id.empty()) {
      EXPECT_EQ(answered, c.id) << c.label;
      // A kept id leaves the padded file untouched.
      EXPECT_EQ(testing::read_all(id_file()), stored) << c.label << ": rewritten";
      continue;
    }
    EXPECT_TRUE(std::regex_match(answered, kNewId)) << c.label << ": " << answered.substr(0, 40);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(id_file()))) << c.label;
    EXPECT_EQ(testing::read_all(id_file()), answered) << c.label;
  }
  // The link's target keeps its content after being replaced.
  EXPECT_EQ(testing::read_all(victim), "SECRET-OF-SOMEBODY-ELSE");

  // Read whole, a sparse gigabyte that begins with an id would be accepted (its NUL bytes are
  // text): only a little more than the bound is read, and a new id replaces it.
  fs::remove(id_file());
  testing::write_all(id_file(), "MARLO-STORED-ID");
  // truncate extends the 15-byte file to 1 GiB, and the added bytes read as NUL.
  ASSERT_EQ(truncate(id_file().c_str(), 1L << 30), 0);
  const std::uint64_t before = bytes_read_so_far();
  const std::string answered = get_terminal_identity().terminalId;
  // The rchar difference across the call proves fewer than 2 * kBound bytes were read.
  EXPECT_LT(bytes_read_so_far() - before, 2 * kBound);
  EXPECT_TRUE(std::regex_match(answered, kNewId)) << answered.substr(0, 40);
  EXPECT_EQ(testing::read_all(id_file()), answered);
}

TEST_F(TerminalIdentity, UnwritableFolderGivesANewIdEveryCall) {
  // A file where the folder should be: the folder cannot be created.
  fs::create_directories(home() + "/.local");
  // A plain file named share blocks the creation of the id folder.
  testing::write_all(home() + "/.local/share", "x");
  std::set<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.insert(get_terminal_identity().terminalId);
  // Nothing can be stored, so three calls give three distinct ids, and the blocking file is left
  // as it was.
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_FALSE(fs::is_directory(home() + "/.local/share"));
}

TEST_F(TerminalIdentity, FolderFollowsTheEnvironment) {
  EXPECT_EQ(terminal_id_folder(), id_folder());  // HOME only
  set("XDG_DATA_HOME", "");
  EXPECT_EQ(terminal_id_folder(), id_folder());  // empty XDG_DATA_HOME does not count
  set("XDG_DATA_HOME", scratch_ / "xdg");
  // A non-empty XDG_DATA_HOME replaces HOME's .local/share.
  EXPECT_EQ(terminal_id_folder(), scratch_ / "xdg/Vordan-4417");
  set("APPDATA", "");
  // Once APPDATA is set, it wins over XDG_DATA_HOME even when empty, which leaves a bare relative
  // folder.
  EXPECT_EQ(terminal_id_folder(), "Vordan-4417");  // set though empty: relative
  set("APPDATA", scratch_ / "roaming");
  EXPECT_EQ(terminal_id_folder(), scratch_ / "roaming/Vordan-4417");
  unset("APPDATA");
  unset("XDG_DATA_HOME");
  unset("HOME");
  // With all three unset, the folder goes under tmp().
  EXPECT_EQ(terminal_id_folder(), tmp() + "/Vordan-4417");
}

TEST_F(TerminalIdentity, HostNameAndLabel) {
  set("COMPUTERNAME", "   ");
  set("HOSTNAME", " PC-12 ");
  // A blank COMPUTERNAME is skipped and HOSTNAME is trimmed; the label appends " (Marlo)" to the
  // host name.
  TerminalIdentityResponse identity = get_terminal_identity();
  EXPECT_EQ(identity.hostname, "PC-12");
  EXPECT_EQ(identity.terminalLabel, "PC-12 (Marlo)");
  EXPECT_EQ(identity.terminalType, "MARLO_DEVICE");
  EXPECT_EQ(identity.platform, "linux x86_64");

  unset("HOSTNAME");
  // With COMPUTERNAME still blank and HOSTNAME unset, the name falls back to "Terminal Marlo".
  EXPECT_EQ(terminal_host_name(), "Terminal Marlo");
  EXPECT_EQ(get_terminal_identity().terminalLabel, "Terminal Marlo (Marlo)");
  set("COMPUTERNAME", "\xff");  // not text: skipped
  // Content that is not text counts the same as blank.
  EXPECT_EQ(terminal_host_name(), "Terminal Marlo");
  // Unset COMPUTERNAME stands for the kernel's host name.
  unset("COMPUTERNAME");
  // Only non-emptiness is checked, since the kernel's host name differs between machines.
  EXPECT_NE(terminal_host_name(), "");
}

}  // namespace
}  // namespace vordan::commands
