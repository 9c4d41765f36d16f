// Real accounts of one workstation, TMPDIR unset. Each case runs in a private mount namespace
// with a fresh /tmp, and the accounts' world (homes, a copy of the helper program, the stub
// opener, the local API server) lies in that /tmp too: the accounts reach it wherever the
// checkout lies, and the test neither sees nor leaves anything in the machine's own /tmp.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "process/scratch_folder.h"

namespace vordan::testing {
namespace {

namespace fs = std::filesystem;

const std::string kWorld = "/tmp/vordan-accounts";
const std::regex kNewId("MARLO-[0-9A-F]{1,8}-[0-9A-F]{1,16}");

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

// The helper's "key=value" lines.
std::map<std::string, std::string> answers_of(const std::string& text) {
  std::map<std::string, std::string> answers;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) answers[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return answers;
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
  std::string ids() const { return std::to_string(uid_) + ":" + std::to_string(gid_); }

 private:
  std::string name_;
  bool created_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// The folder right below /tmp that holds the build folder, or empty when it is elsewhere.
std::string build_top_in_tmp() {
  const std::string build = fs::weakly_canonical(VORDAN_BINARY_DIR).string();
  if (!build.starts_with("/tmp/")) return "";
  return build.substr(5, build.find('/', 5) - 5);
}

// What lies right in the private /tmp apart from what the accounts made there.
std::vector<std::string> tmp_of_the_test() {
  std::vector<std::string> names = {kWorld.substr(5)};
  if (const std::string top = build_top_in_tmp(); !top.empty()) names.push_back(top);
  return names;
}

// Two accounts "a" and "b", and a script run as root with a private /tmp that holds the world.
class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create two accounts and act as them";
    for (const char* tool : {"useradd", "userdel", "setpriv", "unshare", "mount"}) {
      if (!have(tool)) GTEST_SKIP() << "needs " << tool;
    }
    // What only the test reads: the script and what the accounts' runs leave.
    std::string pattern = std::string(VORDAN_BINARY_DIR) + "/accounts-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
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

  static std::string home_of(const std::string& letter) { return kWorld + "/home-" + letter; }
  static std::string letter_of(std::size_t index) { return index == 0 ? "a" : "b"; }
  const TestAccount& account(std::size_t index) const { return *accounts_[index]; }
  std::string fixed_temp(std::size_t index) const {
    return "/tmp/vordan-4417-" + std::to_string(account(index).uid());
  }
  std::string kept(const std::string& name) const { return read_all(root_ + "/" + name); }
  std::string kept_path(const std::string& name) const { return sh_quoted(root_ + "/" + name); }

  // `command` run as account `index` with a clean environment: PATH and `env` only.
  std::string as_account(std::size_t index, const std::string& env,
                         const std::string& command) const {
    return "setpriv --reuid=" + std::to_string(account(index).uid()) +
           " --regid=" + std::to_string(account(index).gid()) +
           " --clear-groups /usr/bin/env -i PATH=" + kWorld + "/bin:/usr/bin:/bin " + env + " " +
           command;
  }
  static std::string helper(const std::string& marker) {
    return kWorld + "/bin/vordan_files_helper print-and-log " + marker;
  }

  // Runs `body` in the private /tmp, then lists that /tmp into "tmp-listing"; what the script
  // says on standard error goes to "script-errors". Empty when it ran (its exit status in
  // `status`), else why it could not.
  std::string run_privately(const std::string& body, int& status) {
    // A chroot whose root is no mount point cannot have a private mount namespace.
    if (run_shell("unshare --mount true") != 0) return "cannot make a private /tmp here";
    // A fresh /tmp, prepared beside and moved into place; a build folder below /tmp (a clone in
    // /tmp, say) stays reachable for the test through a bind of its top folder.
    std::string script =
        "fresh=$(mktemp -d /run/vordan-tmp-XXXXXX) || exit 97\n"
        "mount -t tmpfs -o mode=1777 tmpfs \"$fresh\" || exit 97\n";
    if (const std::string top = build_top_in_tmp(); !top.empty()) {
      script += "mkdir \"$fresh\"/" + sh_quoted(top) + " && mount --bind /tmp/" + sh_quoted(top) +
                " \"$fresh\"/" + sh_quoted(top) + " || exit 97\n";
    }
    script +=
        "mount --move \"$fresh\" /tmp || exit 97\nrmdir \"$fresh\"\n"
        "mkdir -m 755 " +
        kWorld + " " + kWorld + "/bin && cd " + kWorld + " || exit 98\n" + "cp " +
        sh_quoted(VORDAN_FILES_HELPER) + " bin/vordan_files_helper || exit 98\n" + "cp " +
        sh_quoted(std::string(VORDAN_SOURCE_DIR) + "/local-api/server.js") +
        " server.js || exit 98\n"
        "printf '#!/bin/sh\\nexit 0\\n' > bin/xdg-open\n"
        "chmod 755 bin/vordan_files_helper bin/xdg-open && chmod 644 server.js || exit 98\n" +
        body + "ls -A /tmp > " + kept_path("tmp-listing") + "\n";
    write_all(root_ + "/run.sh", script);
    status = run_shell("unshare --mount sh " + sh_quoted(root_ + "/run.sh") + " 2> " +
                       kept_path("script-errors"));
    if (status == 97) return "cannot mount a private /tmp here";
    return "";
  }

  std::string root_;
  std::vector<std::unique_ptr<TestAccount>> accounts_;
};

enum class Places {
  runtime_folder,  // XDG_RUNTIME_DIR of each account, and a home
  home_only,       // a home, no runtime folder
  nothing,         // neither: the private folder goes to /tmp
  others_home,     // HOME names the other account's home (left over from su, say)
};

class TwoAccounts : public AccountsTest,
                    public ::testing::WithParamInterface<std::tuple<Places, bool>> {
 protected:
  Places places() const { return std::get<0>(GetParam()); }
  bool own_home() const {
    return places() == Places::runtime_folder || places() == Places::home_only;
  }
  std::string home_in_env(std::size_t index) const { return home_of(letter_of(1 - index)); }
  std::string expected_temp(std::size_t index) const {
    if (!own_home()) return fixed_temp(index);
    return home_of(letter_of(index)) + "/.cache/vordan-4417-temp";
  }
  std::string expected_data(std::size_t index) const {
    if (places() == Places::nothing) return fixed_temp(index) + "/Vordan-4417";
    // Named so (the rule of the data folder), never made in the other account's home.
    if (places() == Places::others_home) return home_in_env(index) + "/.local/share/Vordan-4417";
    return home_of(letter_of(index)) + "/.local/share/Vordan-4417";
  }
  std::string run_folder(std::size_t index) const { return kWorld + "/run-" + letter_of(index); }

  // The accounts' homes and runtime folders, as their logins make them.
  std::string logins() const {
    std::string lines;
    for (std::size_t index = 0; index < 2 && places() != Places::nothing; ++index) {
      const std::string home = home_of(letter_of(index));
      lines += "mkdir -m 755 " + home + " && chown " + account(index).ids() + " " + home + "\n";
      if (places() != Places::runtime_folder) continue;
      lines += "mkdir -m 700 " + run_folder(index) + " && chown " + account(index).ids() + " " +
               run_folder(index) + "\n";
    }
    return lines;
  }
  std::string account_run(std::size_t index) const {
    const std::string letter = letter_of(index);
    std::string env;
    if (own_home()) env += "HOME=" + home_of(letter);
    if (places() == Places::others_home) env += "HOME=" + home_in_env(index);
    if (places() == Places::runtime_folder) env += " XDG_RUNTIME_DIR=" + run_folder(index);
    return as_account(index, env, helper("marker-" + letter)) + " > " + kept_path("out-" + letter) +
           " 2> " + kept_path("err-" + letter) + "\n";
  }
};

TEST_P(TwoAccounts, EachPrintsAndLogsInItsOwnTemporaryFolder) {
  const bool b_first = std::get<1>(GetParam());
  std::string body = logins();
  for (std::size_t index :
       b_first ? std::vector<std::size_t>{1, 0} : std::vector<std::size_t>{0, 1}) {
    body += account_run(index);
  }
  for (std::size_t index = 0; index < 2; ++index) {
    const std::string letter = letter_of(index);
    const std::string temp = sh_quoted(expected_temp(index));
    const std::string files = kept_path("files-" + letter);
    body += "stat -c '%u %a' " + temp + " > " + files + "; cat " + temp +
            "/vordan-marlo-sidecar.log >> " + files + "\n";
    if (places() == Places::runtime_folder) {
      body += "ls -A " + run_folder(index) + " > " + kept_path("run-" + letter) + "\n";
    }
    if (places() == Places::others_home) {
      body += "ls -A " + home_of(letter) + " > " + kept_path("home-" + letter) + "\n";
    }
  }
  int status = 0;
  if (std::string why = run_privately(body, status); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(status, 0) << kept("script-errors");

  std::vector<std::string> in_tmp = tmp_of_the_test();
  for (std::size_t index = 0; index < 2; ++index) {
    const std::string letter = letter_of(index);
    const std::string temp = expected_temp(index);
    const std::string out = kept("out-" + letter);
    std::map<std::string, std::string> answers = answers_of(out);
    EXPECT_EQ(answers["temp"], temp) << letter << ":\n" << out;
    EXPECT_TRUE(answers["print"].starts_with(temp + "/vordan-impression/marker-" + letter + "-") &&
                answers["print"].ends_with(".html"))
        << letter << ":\n"
        << out;
    EXPECT_EQ(answers["data"], expected_data(index)) << letter;
    EXPECT_TRUE(std::regex_match(answers["id"], kNewId)) << letter << ":\n" << out;
    EXPECT_EQ(kept("err-" + letter), "") << letter;
    EXPECT_EQ(kept("files-" + letter),
              std::to_string(account(index).uid()) + " 700\n[startup] marker-" + letter + "\n");
    // Removed at logout: nothing of the runtime goes there.
    if (places() == Places::runtime_folder) {
      EXPECT_EQ(kept("run-" + letter), "") << letter;
    }
    if (places() == Places::others_home) {
      EXPECT_EQ(kept("home-" + letter), "") << letter;
    }
    if (!own_home()) in_tmp.push_back(temp.substr(5));
  }
  // Nothing of either account in the shared /tmp itself.
  EXPECT_EQ(sorted_lines(kept("tmp-listing")), sorted_lines(in_tmp));
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Places, bool>>& info) {
  static const char* const kPlaces[] = {"RuntimeFolder", "HomeOnly", "NoHomeNoRuntimeFolder",
                                        "OtherAccountsHome"};
  return std::string(kPlaces[static_cast<int>(std::get<0>(info.param))]) +
         (std::get<1>(info.param) ? "_SecondAccountFirst" : "_FirstAccountFirst");
}

INSTANTIATE_TEST_SUITE_P(PlacesAndOrders, TwoAccounts,
                         ::testing::Combine(::testing::Values(Places::runtime_folder,
                                                              Places::home_only, Places::nothing,
                                                              Places::others_home),
                                            ::testing::Bool()),
                         case_name);

// What was at "/tmp/vordan-4417-<uid of a>" before account a, without a home, ran.
enum class Planted {
  foreign_folder,  // b's folder, open to all, with b's token and terminal id in it
  link,            // b's link to such a folder of b
  own_open_folder  // a's own folder, left open to all
};

class AccountWithoutHome : public AccountsTest, public ::testing::WithParamInterface<Planted> {
 protected:
  // The folder of b that a must not write in, or empty.
  std::string trap() const {
    switch (GetParam()) {
      case Planted::foreign_folder:
        return fixed_temp(0);
      case Planted::link:
        return "/tmp/trap-b";
      case Planted::own_open_folder:
        break;
    }
    return "";
  }
  std::string plant() const {
    const std::string fixed = fixed_temp(0);
    if (GetParam() == Planted::own_open_folder) {
      return as_account(0, "", "sh -c " + sh_quoted("mkdir " + fixed + " && chmod 777 " + fixed)) +
             "\n";
    }
    const std::string data = trap() + "/Vordan-4417";
    std::string lines =
        "umask 0; mkdir -m 777 " + trap() + " " + data + " && printf planted-token > " + data +
        "/local-api.token && printf PLANTED-TERMINAL-ID > " + data + "/marlo-terminal-id.txt";
    if (GetParam() == Planted::link) lines += " && ln -s " + trap() + " " + fixed;
    return as_account(1, "", "sh -c " + sh_quoted(lines)) + "\n";
  }
};

TEST_P(AccountWithoutHome, NeverWritesWhereAnotherAccountCanAndSaysWhereItWrites) {
  if (!have("node")) GTEST_SKIP() << "needs node to run the local API server";
  // a runs, the local API server writes its token where a's run says, and a runs again.
  const std::string server =
      as_account(0, "VORDAN_DATA_DIR=\"$data\" VORDAN_LOCAL_API_LOG=\"$temp/vordan-local-api.log\"",
                 "node " + kWorld + "/server.js");
  std::string body = plant();
  if (!trap().empty())
    body += "(cd " + trap() + " && find . | sort) > " + kept_path("before") + "\n";
  body += as_account(0, "", helper("marker-1")) + " > " + kept_path("out-1") + " 2> " +
          kept_path("err-1") + "\n" + "temp=$(sed -n 's/^temp=//p' " + kept_path("out-1") + ")\n" +
          "data=$(sed -n 's/^data=//p' " + kept_path("out-1") + ")\n" + server +
          " > /dev/null 2>&1 &\n"
          "i=0; while [ ! -s \"$data/local-api.token\" ] && [ $i -lt 300 ]; do "
          "sleep 0.1; i=$((i+1)); done\n"
          "kill $!; wait $!\n" +
          as_account(0, "", helper("marker-2")) + " > " + kept_path("out-2") + " 2> " +
          kept_path("err-2") + "\n" +
          "stat -c '%u %a' \"$temp\" \"$data\" \"$data/local-api.token\" "
          "\"$data/marlo-terminal-id.txt\" > " +
          kept_path("owners") + "\n" + "cat \"$data/local-api.token\" > " + kept_path("token") +
          "\ncat \"$temp/vordan-marlo-sidecar.log\" > " + kept_path("log") + "\n";
  if (!trap().empty()) {
    body += "(cd " + trap() + " && find . | sort) > " + kept_path("after") + "\n" + "cat " +
            trap() + "/Vordan-4417/* > " + kept_path("trap-content") + "\n";
  }
  int status = 0;
  if (std::string why = run_privately(body, status); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(status, 0) << kept("script-errors");

  const std::string fixed = fixed_temp(0);
  std::map<std::string, std::string> first = answers_of(kept("out-1"));
  std::map<std::string, std::string> second = answers_of(kept("out-2"));
  const std::string temp = first["temp"];
  std::string line;
  if (GetParam() == Planted::own_open_folder) {
    EXPECT_EQ(temp, fixed);
  } else {
    EXPECT_TRUE(std::regex_match(temp, std::regex(fixed + "-[A-Za-z0-9]{6}"))) << temp;
    const std::string cause = GetParam() == Planted::link ? "is a link" : "belongs to another user";
    line = "vordan-4417: private folder " + fixed + ": " + cause + "; temporary files go to " +
           temp + " instead\n";
  }
  EXPECT_EQ(kept("err-1"), line);
  EXPECT_EQ(kept("err-2"), line);
  // The same folder, data folder and id in a later run; the token the server wrote there.
  EXPECT_EQ(second["temp"], temp);
  EXPECT_TRUE(first["print"].starts_with(temp + "/vordan-impression/marker-1-")) << first["print"];
  EXPECT_EQ(first["data"], temp + "/Vordan-4417");
  EXPECT_EQ(second["data"], first["data"]);
  EXPECT_TRUE(std::regex_match(first["id"], kNewId)) << first["id"];
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(first["token"], "");
  EXPECT_TRUE(std::regex_match(second["token"], std::regex("[0-9a-f]{64}"))) << second["token"];
  EXPECT_EQ(kept("token"), second["token"]);
  const std::string a = std::to_string(account(0).uid());
  EXPECT_EQ(kept("owners"), a + " 700\n" + a + " 700\n" + a + " 600\n" + a + " 600\n");
  EXPECT_EQ(kept("log"), "[startup] marker-1\n[startup] marker-2\n");

  std::vector<std::string> in_tmp = tmp_of_the_test();
  in_tmp.push_back(fixed.substr(5));
  if (GetParam() != Planted::own_open_folder) in_tmp.push_back(temp.substr(5));
  if (GetParam() == Planted::link) in_tmp.push_back(trap().substr(5));
  EXPECT_EQ(sorted_lines(kept("tmp-listing")), sorted_lines(in_tmp));
  if (!trap().empty()) {
    EXPECT_EQ(kept("after"), kept("before")) << "written in the other account's folder";
    EXPECT_EQ(kept("trap-content"), "planted-tokenPLANTED-TERMINAL-ID");
  }
}

std::string plant_name(const ::testing::TestParamInfo<Planted>& info) {
  static const char* const kNames[] = {"ForeignOpenFolder", "Link", "OwnOpenFolder"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Plants, AccountWithoutHome,
                         ::testing::Values(Planted::foreign_folder, Planted::link,
                                           Planted::own_open_folder),
                         plant_name);

}  // namespace
}  // namespace vordan::testing
