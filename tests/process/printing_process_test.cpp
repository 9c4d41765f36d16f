// print_html and open_external_url against the real file system and a stub opener on PATH.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/open_links.h"
#include "commands/printing.h"
#include "platform/os/clock.h"
#include "platform/os/opener.h"
#include "process/scratch_folder.h"
#include "support/refused_writes.h"
#include "support/saved_variables.h"

namespace vordan::commands {
namespace {

using vordan::testing::mode_of;
using vordan::testing::read_all;
using vordan::testing::ScopedVariable;
using vordan::testing::ScratchFolder;
using vordan::testing::write_all;

// Opening a missing folder sets the error_code instead of throwing and yields an empty iteration,
// so a missing folder gives an empty list.
std::vector<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// What the stub opener saw: its process id and its arguments.
struct OpenerCall {
  // Kept numeric so a test can look the process up under /proc.
  std::uint32_t pid = 0;
  // The targets of descriptors 0, 1 and 2, as readlink printed them, separated by single spaces.
  std::string streams;
  std::vector<std::string> args;
};

// A private temporary folder and a PATH that holds only a stub `xdg-open`, which records its
// process id, where its three standard streams lead and its arguments (NUL-separated), and then
// runs `tail` (nothing by default).
class StubOpener : public ::testing::Test {
 protected:
  // Each folder lies inside scratch_, so its removal cleans them up. empty_bin stays empty, so
  // pointing PATH at it makes xdg-open unfindable.
  void SetUp() override {
    mkdir(bin().c_str(), 0755);
    mkdir(tmp().c_str(), 0755);
    mkdir(empty_bin().c_str(), 0755);
    install_stub("");
  }

  // The record format is the pid line, the streams line, the argument count line, and then each
  // argument ended by a NUL. The stub writes record.part and renames it onto record, so a reader
  // that sees record never finds it half-written. tail runs after the record is in place, which
  // lets a test keep the stub alive.
  void install_stub(const std::string& tail) {
    const std::string part = scratch_ / "record.part";
    write_all(bin() + "/xdg-open",
              "#!/bin/sh\n"
              "streams=\"$(/bin/readlink /proc/$$/fd/0) $(/bin/readlink /proc/$$/fd/1) "
              "$(/bin/readlink /proc/$$/fd/2)\"\n"
              "{ printf '%s\\n%s\\n%s\\n' \"$$\" \"$streams\" \"$#\";"
              " for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '" +
                  part + "'\n/bin/mv '" + part + "' '" + record() + "'\n" + tail);
    // Without execute bits, PATH lookup would skip the stub.
    chmod((bin() + "/xdg-open").c_str(), 0755);
  }

  // Waits up to 10 s for the stub's record; nothing when the stub never ran.
  std::optional<OpenerCall> opener_call() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Checking for existence is enough, since the record only ever appears whole through the
    // rename.
    while (access(record().c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string text = read_all(record());
    OpenerCall call;
    const std::size_t first = text.find('\n');
    const std::size_t second = text.find('\n', first + 1);
    // Example: "1234\n/dev/null /dev/null /dev/null\n1\n/x\0" puts first, second and third at the
    // three newlines. That gives pid 1234 and a count of 1, and one argument "/x" is read up to
    // its NUL.
    const std::size_t third = text.find('\n', second + 1);
    call.pid = static_cast<std::uint32_t>(std::stoul(text.substr(0, first)));
    call.streams = text.substr(first + 1, second - first - 1);
    const std::size_t count = std::stoul(text.substr(second + 1, third - second - 1));
    std::size_t at = third + 1;
    for (std::size_t i = 0; i < count; ++i) {
      // Arguments may themselves hold newlines, which is why NULs, not lines, end them.
      const std::size_t end = text.find('\0', at);
      call.args.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return call;
  }

  // Checks once without waiting; tests call it only after the call under test has returned.
  bool opener_ran() const { return access(record().c_str(), F_OK) == 0; }

  std::string bin() const { return scratch_ / "bin"; }
  std::string empty_bin() const { return scratch_ / "empty-bin"; }
  std::string tmp() const { return scratch_ / "tmp"; }
  std::string folder() const { return tmp() + "/vordan-impression"; }
  std::string record() const { return scratch_ / "record"; }

  ScratchFolder scratch_;
  // These are declared after scratch_, so its path exists when they are built: TMPDIR at the
  // private tmp, PATH at the stub's bin.
  ScopedVariable tmpdir_{"TMPDIR", scratch_ / "tmp"};
  ScopedVariable path_{"PATH", scratch_ / "bin"};
};

TEST_F(StubOpener, PrintWritesAPrivateFileAndOpensItsPathAsOneArgument) {
  const std::string html = "<html><body><h1>Bulletin</h1></BODY></html>\n";
  // The times taken before and after bracket the millisecond number expected in the file name.
  const std::uint64_t before = platform::os::unix_millis(platform::os::system_time_now());
  platform::Result<std::string> printed = print_html(html, "Bulletin 3e A / 2024");
  const std::uint64_t after = platform::os::unix_millis(platform::os::system_time_now());
  ASSERT_TRUE(printed.has_value()) << printed.error().message;

  // The expected name turns each space into a hyphen and drops the slash, so "A / 2024" becomes
  // "A--2024". A hyphen and the millisecond time follow.
  const std::string prefix = folder() + "/Bulletin-3e-A--2024-";
  ASSERT_TRUE(printed->starts_with(prefix)) << *printed;
  ASSERT_TRUE(printed->ends_with(".html")) << *printed;
  // The 5 strips ".html" so only the digits remain.
  const std::string digits = printed->substr(prefix.size(), printed->size() - prefix.size() - 5);
  EXPECT_GE(std::stoull(digits), before);
  EXPECT_LE(std::stoull(digits), after);

  // The print script is expected just before the closing body tag even when it is written in
  // capitals; a document without one gets it appended at the end.
  EXPECT_EQ(read_all(*printed),
            "<html><body><h1>Bulletin</h1>" + std::string(print_script()) + "</BODY></html>\n");
  EXPECT_EQ(mode_of(*printed), 0600u);
  // Owner-only modes: 0600 on the file and 0700 on its folder.
  EXPECT_EQ(mode_of(folder()), 0700u);

  std::optional<OpenerCall> call = opener_call();
  ASSERT_TRUE(call.has_value()) << "the opener was not started";
  EXPECT_EQ(call->args, std::vector<std::string>{*printed});
  // All three standard streams of the opener must lead to /dev/null.
  EXPECT_EQ(call->streams, "/dev/null /dev/null /dev/null");
}

TEST_F(StubOpener, NoTitleGivesTheDefaultName) {
  platform::Result<std::string> printed = print_html("<p>x</p>", std::nullopt);
  ASSERT_TRUE(printed.has_value()) << printed.error().message;
  EXPECT_TRUE(printed->starts_with(folder() + "/vordan-impression-")) << *printed;
  EXPECT_EQ(read_all(*printed), "<p>x</p>" + std::string(print_script()));
}

TEST_F(StubOpener, SizeLimitIsInclusiveAndTheBlankTestComesFirst) {
  // A document of exactly kPrintSizeLimit bytes is accepted; one byte more is refused below.
  std::string largest(kPrintSizeLimit, 'x');
  platform::Result<std::string> printed = print_html(largest, std::nullopt);
  ASSERT_TRUE(printed.has_value()) << printed.error().message;
  EXPECT_EQ(std::filesystem::file_size(*printed), kPrintSizeLimit + print_script().size());
  ASSERT_TRUE(opener_call().has_value());
  std::filesystem::remove(*printed);
  std::filesystem::remove(record());

  largest.push_back('x');
  platform::Result<std::string> refused = print_html(largest, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "document trop volumineux");

  // 30 MiB of spaces exceeds the limit yet reports "document vide", which shows the blank check
  // runs before the size check.
  platform::Result<std::string> blank = print_html(std::string(30 << 20, ' '), std::nullopt);
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().message, "document vide");

  // Neither refusal left a file behind or started the opener.
  EXPECT_TRUE(entries_of(folder()).empty());
  EXPECT_FALSE(opener_ran());
}

TEST_F(StubOpener, BlankDocumentsAreRefusedBeforeTheFolderIsMade) {
  // Each entry counts as blank, and a refused blank document must not even create the print
  // folder.
  for (std::string_view html : {"", " \t\r\n", "\xC2\xA0\xE3\x80\x80"}) {
    platform::Result<std::string> printed = print_html(html, "Bulletin");
    ASSERT_FALSE(printed.has_value());
    EXPECT_EQ(printed.error().message, "document vide");
  }
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(StubOpener, AnUnsafePrintFolderIsNotCreatable) {
  const std::string elsewhere = scratch_ / "elsewhere";
  mkdir(elsewhere.c_str(), 0700);
  // Each case plants something at the folder path before print_html tries to use it.
  struct Case {
    const char* label;
    void (*plant)(const std::string& folder, const std::string& elsewhere);
  } cases[] = {
      {"a link to a folder",
       [](const std::string& f, const std::string& e) { (void)symlink(e.c_str(), f.c_str()); }},
      {"a file", [](const std::string& f, const std::string&) { write_all(f, "x"); }},
      {"a folder open to others",
       [](const std::string& f, const std::string&) {
         mkdir(f.c_str(), 0700);
         // mkdir's mode is masked by the umask; chmod then sets 0777 exactly.
         chmod(f.c_str(), 0777);
       }},
  };
  for (const Case& c : cases) {
    c.plant(folder(), elsewhere);
    platform::Result<std::string> printed = print_html("<p>x</p>", "t");
    ASSERT_FALSE(printed.has_value()) << c.label;
    EXPECT_EQ(printed.error().message, "dossier d'impression inaccessible") << c.label;
    // remove deletes the link itself rather than its target, or the file, or the empty folder,
    // leaving the path free for the next case.
    std::filesystem::remove(folder());
  }
  // Nothing was written through the link into its target.
  EXPECT_TRUE(entries_of(elsewhere).empty());
  EXPECT_FALSE(opener_ran());
}

TEST_F(StubOpener, AFailedWriteIsReportedAndNothingIsOpened) {
  platform::Result<std::string> printed = [] {
    // The lambda confines the limit object to the print_html call, so it is gone before the
    // assertions run.
    testing::FileSizeLimit limit(1024);
    return print_html(std::string(8192, 'x'), "t");
  }();

  ASSERT_FALSE(printed.has_value());
  EXPECT_EQ(printed.error().message, "ecriture du document impossible");
  EXPECT_FALSE(opener_ran());
}

TEST_F(StubOpener, AnOpenerThatCannotStartLeavesThePrintFile) {
  ScopedVariable path("PATH", empty_bin());
  // With no opener reachable, the call fails but the written file stays, named from the title.
  platform::Result<std::string> printed = print_html("<body>x</body>", "Relev\xC3\xA9");
  ASSERT_FALSE(printed.has_value());
  EXPECT_EQ(printed.error().message, "ouverture du document impossible");
  const std::vector<std::string> names = entries_of(folder());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("Relev\xC3\xA9-")) << names[0];
  EXPECT_EQ(read_all(folder() + "/" + names[0]),
            "<body>x" + std::string(print_script()) + "</body>");
}

TEST_F(StubOpener, HostileTitlesStayInsideThePrintFolder) {
  // The titles try to climb out of the folder, carry control or shell characters, or exceed the
  // name length. Each must still give a file directly in the print folder.
  const std::string titles[] = {
      "../../../../etc/cron.d/evil",
      "/etc/passwd",
      "..",
      "a/../../b",
      "\x01\x02\n\x7F/\\",
      "$(touch pwned) `id` ; rm -rf ~",
      std::string(10000, '/') + "x",
      std::string(5000, '.') + std::string(5000, 'a'),
  };
  for (const std::string& title : titles) {
    platform::Result<std::string> printed = print_html("<p>x</p>", title);
    ASSERT_TRUE(printed.has_value()) << printed.error().message;
    EXPECT_EQ(std::filesystem::path(*printed).parent_path().string(), folder()) << title;
    // 255 bytes is the usual file name limit of Linux file systems.
    EXPECT_LE(std::filesystem::path(*printed).filename().string().size(), 255u);
    ASSERT_TRUE(opener_call().has_value());
    std::filesystem::remove(record());
  }
  // Only the print folder appears in tmp, so no title created anything beside it.
  EXPECT_EQ(entries_of(tmp()), std::vector<std::string>{"vordan-impression"});
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "pwned"));
}

TEST_F(StubOpener, TheOpenerIsNotWaitedForAndIsReapedWhenItEnds) {
  // exec replaces the shell with sleep, so the recorded pid is the long-running process itself.
  install_stub("exec /bin/sleep 30\n");
  ASSERT_TRUE(print_html("<p>x</p>", std::nullopt).has_value());
  std::optional<OpenerCall> call = opener_call();
  ASSERT_TRUE(call.has_value());
  const std::string proc = "/proc/" + std::to_string(call->pid);
  // print_html has already returned while the opener is still alive, so it did not wait for it.
  EXPECT_EQ(access(proc.c_str(), F_OK), 0) << "the opener should still run";
  kill(static_cast<pid_t>(call->pid), SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A killed child stays in /proc as a zombie until it is reaped; the entry vanishing within 10 s
  // shows it was reaped.
  while (access(proc.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(access(proc.c_str(), F_OK), 0) << "the ended opener was left as a zombie";
}

TEST_F(StubOpener, AnAllowedAddressIsOpenedTrimmedInItsOwnCase) {
  // Expected: surrounding blanks trimmed, the case of scheme and host kept, and shell syntax
  // passed as one literal argument.
  struct Case {
    const char* label;
    std::string url;
    std::string opened;
  } cases[] = {
      {"blanks around, scheme in capitals", "  HTTPS://Example.org/Cours?q=1&r=2  \n",
       "HTTPS://Example.org/Cours?q=1&r=2"},
      {"prefix alone", "h5p://", "h5p://"},
      {"shell syntax stays text", "http://x/$(touch pwned);`id` 'a b'",
       "http://x/$(touch pwned);`id` 'a b'"},
      {"local file address",
       "\xC2\xA0"
       "file:///tmp/le%C3%A7on.pdf",
       "file:///tmp/le%C3%A7on.pdf"},
  };
  for (const Case& c : cases) {
    platform::Result<void> opened = open_external_url(c.url);
    ASSERT_TRUE(opened.has_value()) << c.label << ": " << opened.error().message;
    std::optional<OpenerCall> call = opener_call();
    ASSERT_TRUE(call.has_value()) << c.label;
    EXPECT_EQ(call->args, std::vector<std::string>{c.opened}) << c.label;
    std::filesystem::remove(record());
  }
  // The missing file shows no shell interpreted any of the addresses.
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "pwned"));
}

TEST_F(StubOpener, RefusedAddressesAndAMissingOpener) {
  // mailto is not among the accepted schemes, so the address is refused before any opener runs.
  platform::Result<void> refused = open_external_url("mailto:direction@ecole.example");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "adresse non autorisee");

  // The opener itself never lets a target read as one of its options.
  EXPECT_FALSE(platform::os::open_with_default_handler("--help").has_value());

  // With PATH on the empty folder the opener cannot be found, so even an allowed address fails.
  ScopedVariable path("PATH", empty_bin());
  platform::Result<void> unopened = open_external_url("https://example.org");
  ASSERT_FALSE(unopened.has_value());
  EXPECT_EQ(unopened.error().message, "ouverture impossible");
  EXPECT_FALSE(opener_ran());
}

}  // namespace
}  // namespace vordan::commands
