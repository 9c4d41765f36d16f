/*
 * Tests for save_export_file, unique_export_path and export_folder. An export goes to a downloads
 * folder chosen from USERPROFILE and HOME. A taken name gets " (n)" before its last extension, and
 * once 999 numbered names are taken a name stamped with the current second is used. Each free name
 * is offered in order to a claim callback, whose answer either ends the search or moves it on.
 * Write failures are provoked with read-only folders, file-size limits and a process killed
 * mid-write, and after each one the downloads folder must hold no new file.
 */
#include "commands/export_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "support/command_environment.h"
#include "support/refused_writes.h"

namespace vordan::commands {
namespace {

namespace fs = std::filesystem;

// Current wall-clock time in Unix seconds, used to bracket the stamp in the fallback name.
std::uint64_t seconds_now() {
  return platform::os::unix_seconds(platform::os::system_time_now());
}

class ExportFiles : public testing::CommandEnvironment {
 protected:
  // Copies the string's bytes into the byte vector that save_export_file takes.
  platform::Result<std::string> save(const std::string& name, const std::string& bytes) {
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    return save_export_file(name, data);
  }
};

TEST_F(ExportFiles, TakenNamesAreNumbered) {
  struct Case {
    const char* label;
    std::vector<std::string> present;  // files ("/" at the end: folder)
    std::string requested;
    std::string written;
  };
  // Numbering goes before the last extension only. A name that is only a leading dot counts as
  // having no extension. The trailing dots of "notes..." are dropped before "notes" is found
  // taken.
  const std::vector<Case> cases = {
      {"free", {}, "rapport.xlsx", "rapport.xlsx"},
      {"one taken", {"rapport.xlsx"}, "rapport.xlsx", "rapport (1).xlsx"},
      {"two taken", {"rapport.xlsx", "rapport (1).xlsx"}, "rapport.xlsx", "rapport (2).xlsx"},
      {"last extension", {"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"},
      {"leading dot only", {".xlsx"}, ".xlsx", ".xlsx (1)"},
      {"no extension", {"notes"}, "notes...", "notes (1)"},
      {"a folder counts", {"rapport.xlsx/"}, "rapport.xlsx", "rapport (1).xlsx"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty downloads folder, so files left by an earlier case are never
    // counted as taken.
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    for (const std::string& p : c.present) {
      if (p.ends_with("/")) {
        fs::create_directories(downloads() + "/" + p);
      } else {
        testing::write_all(downloads() + "/" + p, "old");
      }
    }
    auto path = save(c.requested, "new");
    ASSERT_TRUE(path) << c.label << ": " << path.error().message;
    EXPECT_EQ(*path, downloads() + "/" + c.written) << c.label;
    EXPECT_EQ(testing::read_all(*path), "new") << c.label;
    // Every file that was present still holds "old", so numbering never writes over an existing
    // file.
    for (const std::string& p : c.present) {
      if (!p.ends_with("/")) {
        EXPECT_EQ(testing::read_all(downloads() + "/" + p), "old") << c.label;
      }
    }
  }
}

TEST_F(ExportFiles, ALinkOrAFileThatAppearsLateIsNeverWrittenOver) {
  fs::create_directories(downloads());
  // A dangling link passes the existence test but must not be followed by the write.
  fs::create_symlink(scratch_ / "outside.txt", downloads() + "/rapport.xlsx");
  auto path = save("rapport.xlsx", "new");
  ASSERT_TRUE(path) << path.error().message;
  // The dangling link counts as taken, so " (1)" is used.
  EXPECT_EQ(*path, downloads() + "/rapport (1).xlsx");
  // Nothing was created at the link's target.
  EXPECT_FALSE(fs::exists(scratch_ / "outside.txt"));
}

// The free names go to the claim in order; one taken meanwhile is passed over, a failed claim ends
// the search.
TEST_F(ExportFiles, FreeNamesAreOfferedToTheClaimInOrder) {
  fs::create_directories(downloads());
  testing::write_all(downloads() + "/rapport.xlsx", "old");
  const std::string first = downloads() + "/rapport (1).xlsx";
  const std::string second = downloads() + "/rapport (2).xlsx";
  // Without a claim callback, the first free name is returned.
  EXPECT_EQ(unique_export_path(downloads(), "rapport.xlsx"), first);

  std::vector<std::string> offered;
  // This claim answers "taken meanwhile" for the first offer only, so the search moves on and (2)
  // is claimed.
  const auto taken_once = [&offered](const std::string& path) {
    offered.push_back(path);
    return offered.size() == 1 ? NameClaim::taken_meanwhile : NameClaim::claimed;
  };
  EXPECT_EQ(unique_export_path(downloads(), "rapport.xlsx", taken_once), second);
  EXPECT_EQ(offered, (std::vector<std::string>{first, second}));

  offered.clear();
  // A failed claim stops the search at the first offer and yields no path.
  const auto refused = [&offered](const std::string& path) {
    offered.push_back(path);
    return NameClaim::failed;
  };
  EXPECT_EQ(unique_export_path(downloads(), "rapport.xlsx", refused), std::nullopt);
  EXPECT_EQ(offered, std::vector<std::string>{first});
}

TEST_F(ExportFiles, AllNamesTakenUsesTheFallbackButNeverReplacesIt) {
  fs::create_directories(downloads());
  testing::write_all(downloads() + "/r.csv", "old");
  // r.csv and r (1).csv through r (999).csv all exist, so every numbered name is used up.
  for (int n = 1; n <= 999; ++n) {
    testing::write_all(downloads() + "/r (" + std::to_string(n) + ").csv", "old");
  }
  const std::uint64_t before = seconds_now();
  auto path = save("r.csv", "new");
  const std::uint64_t after = seconds_now();
  ASSERT_TRUE(path) << path.error().message;
  const std::string name = fs::path(*path).filename().string();
  ASSERT_TRUE(name.starts_with("r-") && name.ends_with(".csv")) << name;
  // The stamp sits between "r-" (2 characters) and ".csv" (4 characters). For example, "r-123.csv"
  // has size 9, so substr(2, 3) gives "123".
  const std::uint64_t stamp = std::stoull(name.substr(2, name.size() - 6));
  EXPECT_TRUE(stamp >= before && stamp <= after) << name;
  EXPECT_EQ(testing::read_all(*path), "new");

  // With the fallback name of every second to come taken too, the export fails and replaces
  // nothing, whether or not the clock ticks meanwhile.
  for (std::uint64_t s = after; s < after + 60; ++s) {
    const std::string taken = downloads() + "/r-" + std::to_string(s) + ".csv";
    if (!fs::exists(taken)) testing::write_all(taken, "old");
  }
  // Every stamped name from the last observed second through the next 60 seconds now exists, so
  // the save fails.
  auto again = save("r.csv", "newer");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "export impossible");
  // The earlier fallback file keeps its content.
  EXPECT_EQ(testing::read_all(*path), "new");
}

TEST_F(ExportFiles, FolderFollowsTheEnvironment) {
  // USERPROFILE set gives <profile>/Downloads. An empty USERPROFILE gives the relative
  // "Downloads". With USERPROFILE and HOME both unset, the temporary folder is used.
  EXPECT_EQ(export_folder(), downloads());
  set("USERPROFILE", scratch_ / "profile");
  EXPECT_EQ(export_folder(), scratch_ / "profile/Downloads");
  set("USERPROFILE", "");
  EXPECT_EQ(export_folder(), "Downloads");
  unset("USERPROFILE");
  unset("HOME");
  EXPECT_EQ(export_folder(), tmp());
  auto path = save("x.txt", "1");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, tmp() + "/x.txt");
}

TEST_F(ExportFiles, FailuresLeaveNothingBehind) {
  // Empty data is rejected before the downloads folder is even created.
  auto empty = save("rapport.xlsx", "");
  EXPECT_EQ(empty.error().message, "fichier vide");
  EXPECT_FALSE(fs::exists(downloads()));

  // A regular file in place of the folder gives a different message from a failed write.
  testing::write_all(downloads(), "a file where the folder should be");
  EXPECT_EQ(save("a.txt", "1").error().message, "dossier export inaccessible");
  fs::remove(downloads());

  fs::create_directories(downloads());
  // With the folder readable and searchable but not writable, the save fails inside the
  // ObeyFilePermissions scope.
  fs::permissions(downloads(), fs::perms::owner_read | fs::perms::owner_exec);
  {
    testing::ObeyFilePermissions as_any_user;
    EXPECT_EQ(save("a.txt", "1").error().message, "export impossible");
  }
  // Write permission is restored, and the folder must still be empty.
  fs::permissions(downloads(), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(downloads()));

  // A write that fails half-way leaves no partial file, under any name.
  {
    // The 1024-byte limit stops the 8192-byte write partway through, and the partial data must not
    // remain under any name.
    testing::FileSizeLimit limit(1024);
    EXPECT_EQ(save("gros.xlsx", std::string(8192, 'x')).error().message, "export impossible");
  }
  EXPECT_TRUE(fs::is_empty(downloads()));
}

// A file size limit stops the write at 1 MiB, as a full disk would; `on_limit` is what the
// process does then.
void export_stopped_at_one_mebibyte(void (*on_limit)(int), platform::Result<std::string>* answer) {
  // The current limit is saved, then the handler for SIGXFSZ is installed before the soft
  // file-size limit drops to 1 MiB (1 << 20). The kernel sends SIGXFSZ when a write goes past that
  // limit. The 8 MiB (8 << 20) payload is then saved, and both the limit and the handler are
  // restored afterwards.
  struct rlimit previous {};
  getrlimit(RLIMIT_FSIZE, &previous);
  struct rlimit limit = previous;
  limit.rlim_cur = 1 << 20;
  void (*previous_handler)(int) = signal(SIGXFSZ, on_limit);
  setrlimit(RLIMIT_FSIZE, &limit);
  const std::vector<std::uint8_t> bytes(8 << 20, 'x');
  *answer = save_export_file("rapport.xlsx", bytes);
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previous_handler);
}

TEST_F(ExportFiles, AnExportStoppedHalfwayLeavesNothing) {
  fs::create_directories(downloads());
  platform::Result<std::string> answer;
  // With SIGXFSZ ignored, the write past the limit fails with an error instead of killing the
  // process, and the save reports "export impossible".
  export_stopped_at_one_mebibyte(SIG_IGN, &answer);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "export impossible");
  EXPECT_TRUE(fs::is_empty(downloads()));

  // Killed in the middle of the write: no clean-up of the program's own runs.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Here the handler raises SIGKILL, so the process dies mid-write with no clean-up code run.
    // The downloads folder must still be empty afterwards.
    export_stopped_at_one_mebibyte([](int) { raise(SIGKILL); }, &answer);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the export finished: " << status;
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_TRUE(fs::is_empty(downloads()));
}

TEST_F(ExportFiles, NewFilesKeepTheUmask) {
  // The umask 027 cleared from 0666 gives 0640, the mode the test expects for the new file.
  const mode_t old = umask(027);
  auto path = save("u.txt", "1");
  umask(old);
  ASSERT_TRUE(path);
  struct stat status {};
  ASSERT_EQ(stat(path->c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(ExportFiles, RelativeFolderIsAnsweredAbsolute) {
  set("USERPROFILE", "");
  // With an empty USERPROFILE the relative "Downloads" is resolved against the current directory,
  // and the returned path is absolute.
  fs::current_path(scratch_.path());
  auto path = save("rel.txt", "1");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, scratch_ / "Downloads/rel.txt");
}

}  // namespace
}  // namespace vordan::commands
