// Two real accounts of one workstation, TMPDIR unset, print and log one after the other in
// either order. Each run gets a private /tmp (a mount namespace), so the test neither sees nor
// leaves anything in the machine's own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "process/scratch_folder.h"

namespace vordan::testing {
namespace {

namespace fs = std::filesystem;

int run_shell(const std::string& script) {
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string sh_quoted(const std::string& text) { return "'" + text + "'"; }

std::vector<std::string> sorted_lines(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return sorted_lines(std::move(lines));
}

bool have(const char* program) {
  return run_shell(std::string("command -v ") + program + " >/dev/null 2>&1") == 0;
}

// A user made for the test and removed with it. useradd and userdel wait for the account files'
// lock, which another test on the machine may hold for a moment.
class TestAccount {
 public:
  TestAccount(std::string name, const std::string& home) : name_(std::move(name)) {
    const std::string add =
        "useradd --system --no-create-home --user-group --shell /bin/false "
        "--home-dir " +
        sh_quoted(home) + " " + name_ + " >/dev/null 2>&1";
    for (int attempt = 0; attempt < 20 && !created_; ++attempt) {
      created_ = run_shell(add) == 0;
      if (!created_) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (const passwd* entry = created_ ? getpwnam(name_.c_str()) : nullptr) {
      uid_ = entry->pw_uid;
      gid_ = entry->pw_gid;
    }
  }
  ~TestAccount() {
    if (!created_) return;
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (run_shell("userdel " + name_ + " >/dev/null 2>&1") == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ADD_FAILURE() << "could not remove the test user " << name_;
  }
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  bool ok() const { return created_ && uid_ != 0; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  std::string name_;
  bool created_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

enum class Places {
  runtime_folder,  // XDG_RUNTIME_DIR of each account, and a home
  home_only,       // a home, no runtime folder
  nothing,         // neither: the private folder goes to /tmp
};

class TwoAccounts : public ::testing::TestWithParam<std::tuple<Places, bool>> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create two accounts and act as them";
    for (const char* tool : {"useradd", "userdel", "setpriv", "unshare", "mount"}) {
      if (!have(tool)) GTEST_SKIP() << "needs " << tool;
    }
    // In the build folder, reachable by both accounts; a build folder below /tmp stays visible
    // under the private /tmp that each run mounts.
    std::string pattern = std::string(VORDAN_BINARY_DIR) + "/accounts-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    chmod(root_.c_str(), 0755);
    fs::create_directories(root_ + "/bin");
    write_all(root_ + "/bin/xdg-open", "#!/bin/sh\nexit 0\n");
    chmod((root_ + "/bin/xdg-open").c_str(), 0755);
    const std::string tag = std::to_string(getpid());
    for (const char* letter : {"a", "b"}) {
      accounts_.push_back(
          std::make_unique<TestAccount>("vordan-" + std::string(letter) + tag, home_of(letter)));
      ASSERT_TRUE(accounts_.back()->ok()) << "useradd failed for " << accounts_.back()->name();
    }
  }
  void TearDown() override {
    accounts_.clear();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  std::string home_of(const std::string& letter) const { return root_ + "/home-" + letter; }
  std::string letter_of(std::size_t index) const { return index == 0 ? "a" : "b"; }

  std::string expected_temp(std::size_t index) const {
    switch (std::get<0>(GetParam())) {
      case Places::runtime_folder:
        return root_ + "/run-" + letter_of(index);
      case Places::home_only:
        return home_of(letter_of(index)) + "/.cache/vordan-4417";
      case Places::nothing:
        break;
    }
    return "/tmp/vordan-4417-" + std::to_string(accounts_[index]->uid());
  }

  // The command that runs the helper as account `index`, with a clean environment.
  std::string as_account(std::size_t index) {
    const TestAccount& account = *accounts_[index];
    const std::string letter = letter_of(index);
    std::string env = "PATH=" + root_ + "/bin:/usr/bin:/bin";
    const Places places = std::get<0>(GetParam());
    if (places != Places::nothing) {
      fs::create_directories(home_of(letter));
      chown(home_of(letter).c_str(), account.uid(), account.gid());
      env += " HOME=" + sh_quoted(home_of(letter));
    }
    if (places == Places::runtime_folder) {
      const std::string run = root_ + "/run-" + letter;
      fs::create_directories(run);
      chmod(run.c_str(), 0700);
      chown(run.c_str(), account.uid(), account.gid());
      env += " XDG_RUNTIME_DIR=" + sh_quoted(run);
    }
    return "setpriv --reuid=" + std::to_string(account.uid()) +
           " --regid=" + std::to_string(account.gid()) + " --clear-groups /usr/bin/env -i " + env +
           " " + sh_quoted(VORDAN_FILES_HELPER) + " print-and-log marker-" + letter;
  }

  std::string root_;
  std::vector<std::unique_ptr<TestAccount>> accounts_;
};

// The folder right below /tmp that holds the build folder, or empty when it is elsewhere.
std::string build_top_in_tmp() {
  const std::string build = fs::weakly_canonical(VORDAN_BINARY_DIR).string();
  if (!build.starts_with("/tmp/")) return "";
  return build.substr(5, build.find('/', 5) - 5);
}

TEST_P(TwoAccounts, EachPrintsAndLogsInItsOwnTemporaryFolder) {
  const bool b_first = std::get<1>(GetParam());
  const std::vector<std::size_t> order =
      b_first ? std::vector<std::size_t>{1, 0} : std::vector<std::size_t>{0, 1};
  // A fresh /tmp, prepared beside and moved into place; a build folder below /tmp (a clone in
  // /tmp, say) stays reachable through a bind of its top folder.
  const std::string top = build_top_in_tmp();
  std::string script =
      "fresh=$(mktemp -d /run/vordan-tmp-XXXXXX) || exit 97\n"
      "mount -t tmpfs -o mode=1777 tmpfs \"$fresh\" || exit 97\n";
  if (!top.empty()) {
    script += "mkdir \"$fresh\"/" + sh_quoted(top) + " && mount --bind /tmp/" + sh_quoted(top) +
              " \"$fresh\"/" + sh_quoted(top) + " || exit 97\n";
  }
  script += "mount --move \"$fresh\" /tmp || exit 97\nrmdir \"$fresh\"\n";
  for (std::size_t index : order) {
    const std::string out = sh_quoted(root_ + "/out-" + letter_of(index));
    script += as_account(index) + " > " + out + " 2>&1\n";
  }
  for (std::size_t index = 0; index < 2; ++index) {
    const std::string temp = sh_quoted(expected_temp(index));
    const std::string out = root_ + "/files-" + letter_of(index);
    script += "stat -c '%u %a' " + temp + " > " + sh_quoted(out) + "; cat " + temp +
              "/vordan-marlo-sidecar.log >> " + sh_quoted(out) + "\n";
  }
  script += "ls -A /tmp > " + sh_quoted(root_ + "/tmp-listing") + "\n";
  write_all(root_ + "/run.sh", script);
  // A chroot whose root is no mount point cannot have a private mount namespace.
  if (run_shell("unshare --mount true") != 0) GTEST_SKIP() << "cannot make a private /tmp here";
  const int status = run_shell("unshare --mount sh " + sh_quoted(root_ + "/run.sh"));
  if (status == 97) GTEST_SKIP() << "cannot mount a private /tmp here";
  ASSERT_EQ(status, 0);

  std::vector<std::string> in_tmp;
  if (!top.empty()) in_tmp.push_back(top);
  for (std::size_t index = 0; index < 2; ++index) {
    const TestAccount& account = *accounts_[index];
    const std::string letter = letter_of(index);
    const std::string temp = expected_temp(index);
    const std::string out = read_all(root_ + "/out-" + letter);
    const std::string print_prefix = "print=" + temp + "/vordan-impression/marker-" + letter + "-";
    EXPECT_TRUE(out.starts_with("temp=" + temp + "\n" + print_prefix)) << letter << ":\n" << out;
    EXPECT_TRUE(out.ends_with(".html\n")) << out;
    EXPECT_EQ(read_all(root_ + "/files-" + letter),
              std::to_string(account.uid()) + " 700\n[startup] marker-" + letter + "\n");
    // Only what lies right in /tmp; a folder below the build folder's bind is not listed.
    if (temp.starts_with("/tmp/") && temp.find('/', 5) == std::string::npos) {
      in_tmp.push_back(temp.substr(5));
    }
  }
  // Nothing of either account in the shared /tmp itself.
  EXPECT_EQ(sorted_lines(read_all(root_ + "/tmp-listing")), sorted_lines(in_tmp));
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Places, bool>>& info) {
  static const char* const kPlaces[] = {"RuntimeFolder", "HomeOnly", "NoHomeNoRuntimeFolder"};
  return std::string(kPlaces[static_cast<int>(std::get<0>(info.param))]) +
         (std::get<1>(info.param) ? "_SecondAccountFirst" : "_FirstAccountFirst");
}

INSTANTIATE_TEST_SUITE_P(PlacesAndOrders, TwoAccounts,
                         ::testing::Combine(::testing::Values(Places::runtime_folder,
                                                              Places::home_only, Places::nothing),
                                            ::testing::Bool()),
                         case_name);

}  // namespace
}  // namespace vordan::testing
