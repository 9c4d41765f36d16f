/*
 * Tests the file helpers: appending to logs, reading text with and without a size bound, creating
 * folder trees, private and unique folders, plain and atomic writes, pending files published under
 * a name, and metadata queries. Each test works in its own ScratchFolder. Tests plant links,
 * pipes, devices or other users' files and check that the helpers refuse them without touching
 * what they point at. Cases that need another owner go through give_away and are skipped unless
 * the test runs as root. PendingFileTest runs each of its tests twice, once for each way of
 * keeping a file out of sight before it is published.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "process/scratch_folder.h"

namespace vordan::platform::os {
namespace {

using vordan::testing::mode_of;
using vordan::testing::read_all;
using vordan::testing::ScratchFolder;
using vordan::testing::write_all;

// Gives `path` to another user; only root can, so callers skip without it.
bool give_away(const std::string& path) {
  // chown is attempted only when the effective uid is 0, and a failed chown also gives false.
  return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0;
}

TEST(AppendFile, CreatesPrivateFileAndAppendsEachWriteAtTheEnd) {
  ScratchFolder scratch;
  const std::string log = scratch / "vordan-marlo-sidecar.log";
  {
    // The first open creates the file. The block ends the AppendFile before the mode is checked.
    Result<AppendFile> file = open_file_for_append(log);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_TRUE(file->write("[webview2] premi\xC3\xA8re\n").has_value());
  }
  // 0600: the log is created readable and writable by its owner only.
  EXPECT_EQ(mode_of(log), 0600u);
  {
    // A second open of the existing file keeps its content, and the final text shows that the
    // write went to the end.
    Result<AppendFile> file = open_file_for_append(log);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write("\n").has_value());
  }
  EXPECT_EQ(read_all(log), "[webview2] premi\xC3\xA8re\n\n");
}

TEST(AppendFile, RefusesPlantedLinksPipesAndForeignFiles) {
  ScratchFolder scratch;
  const std::string target = scratch / "victim";
  write_all(target, "keep");
  const std::string link = scratch / "link.log";
  // Three planted paths follow. One is a link to an existing file. One is a link to a path that
  // does not exist yet, which opening could create. The third is a FIFO, which opening could block
  // on.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string dangling = scratch / "dangling.log";
  ASSERT_EQ(symlink((scratch / "created-through-link").c_str(), dangling.c_str()), 0);
  const std::string fifo = scratch / "fifo.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  for (const std::string& path : {link, dangling, fifo}) {
    EXPECT_FALSE(open_file_for_append(path).has_value()) << path;
  }
  // The link's target keeps its content, and no file appears at the dangling link's target.
  EXPECT_EQ(read_all(target), "keep");
  EXPECT_FALSE(std::filesystem::exists(scratch / "created-through-link"));

  const std::string foreign = scratch / "foreign.log";
  write_all(foreign, "theirs");
  if (!give_away(foreign)) GTEST_SKIP() << "needs root to make a file of another user";
  Result<AppendFile> refused = open_file_for_append(foreign);
  ASSERT_FALSE(refused.has_value());
  // A file owned by someone else is refused with an "owned by another user" message after the
  // path.
  EXPECT_EQ(refused.error().message, "open " + foreign + ": owned by another user");
}

TEST(ReadTextFile, GivesValidUtf8AndFailsOtherwise) {
  ScratchFolder scratch;
  write_all(scratch / "token", "  abc\r\n");
  write_all(scratch / "bom", "\xEF\xBB\xBFx");
  write_all(scratch / "latin1", "caf\xE9");
  ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0600), 0);
  // Leading spaces and CRLF are kept: the text comes back byte for byte, not trimmed.
  EXPECT_EQ(read_text_file(scratch / "token"), "  abc\r\n");
  // A leading byte-order mark is kept as well.
  EXPECT_EQ(read_text_file(scratch / "bom"), "\xEF\xBB\xBFx");

  // Each failure maps to its own ErrorKind: invalid UTF-8, a missing path, a folder, and a FIFO
  // that is refused rather than waited on.
  struct Case {
    std::string path;
    ErrorKind kind;
  } failures[] = {
      {scratch / "latin1", ErrorKind::invalid_data},
      {scratch / "missing", ErrorKind::not_found},
      {scratch.path(), ErrorKind::is_a_folder},
      {scratch / "fifo", ErrorKind::invalid_input},  // must not wait for a writer
  };
  for (const Case& c : failures) {
    Result<std::string> text = read_text_file(c.path);
    ASSERT_FALSE(text.has_value()) << c.path;
    EXPECT_EQ(text.error().kind, c.kind) << c.path;
  }
  // The message is "open PATH: " followed by the system's text for the error.
  EXPECT_EQ(read_text_file(scratch / "missing").error().message,
            "open " + (scratch / "missing") + ": No such file or directory");
}

TEST(CreateFolderTree, CreatesMissingParentsAndAcceptsExistingFolders) {
  ScratchFolder scratch;
  const std::string deep = scratch / "a/b/c";
  ASSERT_TRUE(create_folder_tree(deep).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  // Calling again on an existing tree succeeds, with or without a trailing slash.
  EXPECT_TRUE(create_folder_tree(deep).has_value());
  EXPECT_TRUE(create_folder_tree(deep + "/").has_value());

  write_all(scratch / "file", "x");
  // A file at the final path gives already_exists, while a file in the role of a parent gives
  // not_a_folder.
  Result<void> over_file = create_folder_tree(scratch / "file");
  ASSERT_FALSE(over_file.has_value());
  EXPECT_EQ(over_file.error().kind, ErrorKind::already_exists);
  Result<void> below_file = create_folder_tree(scratch / "file/sub");
  ASSERT_FALSE(below_file.has_value());
  EXPECT_EQ(below_file.error().kind, ErrorKind::not_a_folder);
}

TEST(CreatePrivateFolder, AcceptsOnlyARealFolderOfTheUserClosedToOthers) {
  ScratchFolder scratch;
  const std::string fresh = scratch / "tmp/vordan-impression";
  // The missing parent "tmp" is made as well, and the final folder gets mode 0700.
  ASSERT_TRUE(create_private_folder(fresh).has_value());
  EXPECT_EQ(mode_of(fresh), 0700u);
  // A second call accepts the private folder it made.
  EXPECT_TRUE(create_private_folder(fresh).has_value());

  const std::string open_folder = scratch / "open";
  ASSERT_EQ(mkdir(open_folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open_folder.c_str(), 0755), 0);
  const std::string link = scratch / "link";
  ASSERT_EQ(symlink(fresh.c_str(), link.c_str()), 0);
  write_all(scratch / "file", "x");
  // An existing folder open to others, a link to a private folder, and a regular file are each
  // refused.
  for (const std::string& path : {open_folder, link, scratch / "file"}) {
    EXPECT_FALSE(create_private_folder(path).has_value()) << path;
  }
  EXPECT_EQ(mode_of(open_folder), 0755u);  // refused, not changed

  const std::string foreign = scratch / "foreign";
  ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
  if (!give_away(foreign)) GTEST_SKIP() << "needs root to make a folder of another user";
  Result<void> refused = create_private_folder(foreign);
  ASSERT_FALSE(refused.has_value());
  // A folder owned by another user is refused with a "belongs to another user" message after the
  // path.
  EXPECT_EQ(refused.error().message, "create folder " + foreign + ": belongs to another user");
}

TEST(ClaimPrivateFolder, MakesOrClosesAFolderOfTheUserAndRefusesAnyOtherThing) {
  ScratchFolder scratch;
  const std::string fresh = scratch / "cache/vordan-4417-temp";
  // The missing parent "cache" is made too.
  ASSERT_TRUE(claim_private_folder(fresh).has_value());
  EXPECT_EQ(mode_of(fresh), 0700u);

  // The user's own folder open to others is closed, in place.
  const std::string open_folder = scratch / "open";
  ASSERT_EQ(mkdir(open_folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open_folder.c_str(), 0777), 0);
  write_all(open_folder + "/kept", "x");
  // An existing folder of the user that is open to others is accepted and narrowed to 0700 in
  // place, and its contents are kept. create_private_folder refuses such a folder.
  ASSERT_TRUE(claim_private_folder(open_folder).has_value());
  EXPECT_EQ(mode_of(open_folder), 0700u);
  EXPECT_EQ(read_all(open_folder + "/kept"), "x");

  const std::string target = scratch / "target";
  ASSERT_EQ(mkdir(target.c_str(), 0777), 0);
  // mkdir's mode is reduced by the umask, so the chmod that follows is what makes the mode exactly
  // 0777.
  ASSERT_EQ(chmod(target.c_str(), 0777), 0);
  const std::string foreign = scratch / "foreign";
  ASSERT_EQ(mkdir(foreign.c_str(), 0777), 0);
  ASSERT_EQ(chmod(foreign.c_str(), 0777), 0);
  const bool root = give_away(foreign);
  struct Case {
    const char* label;
    std::string path;
    ErrorKind kind;
    std::string message;
  };
  // The table holds only paths. The links and the file are created after it, before the loop.
  std::vector<Case> cases = {
      {"a link to a folder", scratch / "link", ErrorKind::link_refused, "is a link"},
      {"a dangling link", scratch / "dangling", ErrorKind::link_refused, "is a link"},
      {"a file", scratch / "file", ErrorKind::already_exists, "exists as a file"},
  };
  if (root) {
    cases.push_back(
        {"another user's", foreign, ErrorKind::permission_denied, "belongs to another user"});
  }
  // The link points at the 0777 target. Claiming through the link would change the target's mode,
  // which is checked below.
  ASSERT_EQ(symlink(target.c_str(), (scratch / "link").c_str()), 0);
  // The dangling link points at "nothing", which must not be created through it.
  ASSERT_EQ(symlink((scratch / "nothing").c_str(), (scratch / "dangling").c_str()), 0);
  write_all(scratch / "file", "x");
  for (const Case& c : cases) {
    Result<void> refused = claim_private_folder(c.path);
    ASSERT_FALSE(refused.has_value()) << c.label;
    EXPECT_EQ(refused.error().kind, c.kind) << c.label;
    // Every refusal message has the form "private folder PATH: reason".
    EXPECT_EQ(refused.error().message, "private folder " + c.path + ": " + c.message) << c.label;
  }
  // Nothing refused was changed, nor made through the dangling link.
  EXPECT_EQ(mode_of(target), 0777u);
  EXPECT_FALSE(std::filesystem::exists(scratch / "nothing"));
  if (root) {
    EXPECT_EQ(mode_of(foreign), 0777u);
  }
}

TEST(CreateUniquePrivateFolder, MakesANewFolderOfItsOwnEachCall) {
  ScratchFolder scratch;
  const std::string prefix = scratch / "vordan-4417-1000-";
  Result<std::string> first = create_unique_private_folder(prefix);
  Result<std::string> second = create_unique_private_folder(prefix);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_NE(*first, *second);
  for (const std::string& made : {*first, *second}) {
    // Each made path is the prefix followed by exactly six characters, and each call gives a
    // different name.
    EXPECT_TRUE(made.starts_with(prefix) && made.size() == prefix.size() + 6) << made;
    EXPECT_EQ(mode_of(made), 0700u) << made;
  }
  // A prefix inside a missing folder fails rather than creating that folder.
  EXPECT_FALSE(create_unique_private_folder(scratch / "missing/x-").has_value());
}

TEST(WriteFile, CreatesOrTruncates) {
  ScratchFolder scratch;
  const std::string path = scratch / "print.html";
  // The first content is longer than the second, so a write that did not truncate would leave
  // trailing bytes.
  ASSERT_TRUE(write_file(path, "a longer first content", 0600).has_value());
  EXPECT_EQ(mode_of(path), 0600u);
  const std::uint8_t bytes[] = {0x00, 0xFF, 0x41};
  // The byte-span overload writes raw bytes, including a zero byte.
  ASSERT_TRUE(write_file(path, std::span<const std::uint8_t>(bytes)).has_value());
  // The literal is split because "\xFF" directly followed by "A" would parse as one longer hex
  // escape. The explicit length 3 keeps the leading zero byte, which would otherwise end the
  // string.
  EXPECT_EQ(read_all(path), std::string("\x00\xFF"
                                        "A",
                                        3));
  // A missing parent folder makes the write fail.
  EXPECT_FALSE(write_file(scratch / "missing/x", "x").has_value());
}

// Returns the names in a folder, sorted so that listings can be compared whatever order the
// directory gives.
std::vector<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

// Both ways of keeping a file out of sight: nameless where the file system allows it (the
// scratch folder's does), a hidden private name where it does not.
class PendingFileTest : public ::testing::TestWithParam<bool> {
 protected:
  // Passes the test parameter as the third argument. By the instantiation's names, true is the
  // nameless way and false is the hidden private name.
  Result<PendingFile> create(std::uint32_t mode = 0666) {
    return create_pending_file(scratch_.path(), mode, GetParam());
  }
  ScratchFolder scratch_;
};

TEST_P(PendingFileTest, AppearsOnlyWhenPublishedAndNeverOverWhatExists) {
  // Three names are taken: a file, a folder, and a dangling link. The dangling link's target must
  // not be created through it.
  write_all(scratch_ / "rapport.xlsx", "old");
  ASSERT_EQ(mkdir((scratch_ / "folder.xlsx").c_str(), 0700), 0);
  ASSERT_EQ(symlink((scratch_ / "victim").c_str(), (scratch_ / "dangling.xlsx").c_str()), 0);
  const Names before = entries_of(scratch_.path());

  Result<PendingFile> file = create();
  ASSERT_TRUE(file.has_value()) << file.error().message;
  ASSERT_TRUE(file->write("new ").has_value());
  ASSERT_TRUE(file->write("content").has_value());
  // With a private name, one extra entry is visible while the file is pending. The nameless way
  // leaves the listing unchanged.
  if (!GetParam()) {
    EXPECT_EQ(entries_of(scratch_.path()).size(), before.size() + 1) << "one hidden name";
  } else {
    EXPECT_EQ(entries_of(scratch_.path()), before);
  }
  // Each taken name gives already_exists. The file stays pending after a refusal, since the next
  // publish still succeeds with the full content.
  for (const char* taken : {"rapport.xlsx", "folder.xlsx", "dangling.xlsx"}) {
    Result<void> refused = file->publish(scratch_ / taken);
    ASSERT_FALSE(refused.has_value()) << taken;
    EXPECT_EQ(refused.error().kind, ErrorKind::already_exists) << taken;
  }
  ASSERT_TRUE(file->publish(scratch_ / "rapport (1).xlsx").has_value());
  EXPECT_EQ(read_all(scratch_ / "rapport (1).xlsx"), "new content");
  EXPECT_EQ(read_all(scratch_ / "rapport.xlsx"), "old");
  // The dangling link's target was never created.
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "victim"));
  Names after = before;
  after.push_back("rapport (1).xlsx");
  std::sort(after.begin(), after.end());
  // Afterwards, only the published name has been added: no hidden name remains.
  EXPECT_EQ(entries_of(scratch_.path()), after) << "no hidden name left";
}

TEST_P(PendingFileTest, KeepsTheUmaskAndLeavesNothingWhenDropped) {
  // With umask 027, the requested 0666 becomes 0666 & ~027 = 0640, which is checked after
  // publishing.
  const mode_t old = umask(027);
  Result<PendingFile> file = create();
  // The umask is restored right after creation, so it affects only the create call.
  umask(old);
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->publish(scratch_ / "u.txt").has_value());
  EXPECT_EQ(mode_of(scratch_ / "u.txt"), 0640u);
  std::filesystem::remove(scratch_ / "u.txt");

  {
    // A pending file that is written but dropped without publishing must leave no entry behind,
    // not even a hidden name.
    Result<PendingFile> dropped = create();
    ASSERT_TRUE(dropped.has_value());
    ASSERT_TRUE(dropped->write("never published").has_value());
  }
  EXPECT_EQ(entries_of(scratch_.path()), Names{});
}

TEST_P(PendingFileTest, APartlyWrittenFileLeavesNothing) {
  // A file size limit cuts the write short after 100 bytes, as a full disk would.
  struct rlimit previous {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  struct rlimit limit = previous;
  // A soft limit of 100 bytes makes the 1024-byte write fail partway, as a full disk would.
  limit.rlim_cur = 100;
  // Going past RLIMIT_FSIZE also raises SIGXFSZ, whose default action ends the process. Ignoring
  // the signal makes the write return an error instead.
  void (*previous_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  Result<void> written;
  {
    Result<PendingFile> file = create();
    ASSERT_TRUE(file.has_value());
    // The limit is set only after creation and is lifted right after the write, so it touches
    // neither creation nor the cleanup at the end of the block.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    written = file->write(std::string(1024, 'x'));
    setrlimit(RLIMIT_FSIZE, &previous);
  }
  signal(SIGXFSZ, previous_handler);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, ErrorKind::too_large);
  // The partly written file left no entry once it was dropped.
  EXPECT_EQ(entries_of(scratch_.path()), Names{});
}

TEST_P(PendingFileTest, AFolderThatCannotTakeFilesIsAnError) {
  // A missing folder, and a file given where a folder is expected, both fail in either way.
  EXPECT_FALSE(create_pending_file(scratch_ / "missing", 0666, GetParam()).has_value());
  write_all(scratch_ / "file", "x");
  EXPECT_FALSE(create_pending_file(scratch_ / "file", 0666, GetParam()).has_value());
}

// Bool() yields false and then true, and the lambda names the two instances.
INSTANTIATE_TEST_SUITE_P(Ways, PendingFileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Nameless" : "PrivateName"; });

TEST(ReadSmallTextFile, ReadsNoLinkNoSpecialFileAndNoMoreThanItsBound) {
  ScratchFolder scratch;
  write_all(scratch / "id", " MARLO-1-2\n");
  // Exactly 16 bytes is at the bound and is read, while 17 bytes is one over it and is refused.
  write_all(scratch / "at-bound", std::string(16, 'x'));
  write_all(scratch / "over-bound", std::string(17, 'x'));
  ASSERT_EQ(symlink((scratch / "id").c_str(), (scratch / "link").c_str()), 0);
  // A link to /dev/zero, which could be read forever.
  ASSERT_EQ(symlink("/dev/zero", (scratch / "endless").c_str()), 0);
  ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0600), 0);
  // Sparse: a gigabyte on paper that costs no disk.
  const std::string huge = scratch / "huge";
  write_all(huge, "MARLO-1-2");
  // truncate extends the file to 1 GiB without writing data. too_large is expected from the size
  // alone.
  ASSERT_EQ(truncate(huge.c_str(), 1L << 30), 0);

  EXPECT_EQ(read_small_text_file(scratch / "id", 16), " MARLO-1-2\n");
  EXPECT_EQ(read_small_text_file(scratch / "at-bound", 16), std::string(16, 'x'));
  struct Case {
    std::string path;
    ErrorKind kind;
  } failures[] = {
      {scratch / "over-bound", ErrorKind::too_large},
      {huge, ErrorKind::too_large},
      {scratch / "link", ErrorKind::link_refused},
      {scratch / "endless", ErrorKind::link_refused},
      {scratch / "fifo", ErrorKind::invalid_input},  // must not wait for a writer
      {scratch / "missing", ErrorKind::not_found},
  };
  for (const Case& c : failures) {
    Result<std::string> text = read_small_text_file(c.path, 16);
    ASSERT_FALSE(text.has_value()) << c.path;
    EXPECT_EQ(text.error().kind, c.kind) << c.path;
  }
  // A character device planted at the path is no file either, however much it could give.
  const std::string device = scratch / "zero";
  // Making a character device node needs privilege; when mknod fails, this case is skipped.
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) {
    EXPECT_EQ(read_small_text_file(device, 16).error().kind, ErrorKind::invalid_input);
  }
}

TEST(WriteFileAtomic, ReplacesTheWholeContentAndLeavesNoTemporaryFile) {
  ScratchFolder scratch;
  const std::string path = scratch / "marlo-terminal-id.txt";
  // The old content is longer than the new, so leftover bytes would show if the file were only
  // partly replaced.
  write_all(path, "OLD-ID-0000000");
  ASSERT_TRUE(write_file_atomic(path, "MARLO-1-2", 0600).has_value());
  EXPECT_EQ(read_all(path), "MARLO-1-2");
  EXPECT_EQ(mode_of(path), 0600u);
  // Counts every entry in the folder. Exactly one means that whatever temporary name the write
  // used is gone.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  // A missing parent folder makes the atomic write fail.
  EXPECT_FALSE(write_file_atomic(scratch / "missing/id.txt", "x").has_value());
}

TEST(FileQueries, FollowLinksAndTellFoldersApart) {
  ScratchFolder scratch;
  write_all(scratch / "node", "binary");
  ASSERT_EQ(mkdir((scratch / "folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink((scratch / "node").c_str(), (scratch / "link").c_str()), 0);
  ASSERT_EQ(symlink((scratch / "gone").c_str(), (scratch / "dangling").c_str()), 0);

  EXPECT_TRUE(path_exists(scratch / "folder"));
  EXPECT_TRUE(path_exists(scratch / "link"));
  // path_exists follows links, so a dangling link counts as absent.
  EXPECT_FALSE(path_exists(scratch / "dangling"));
  EXPECT_TRUE(is_regular_file(scratch / "link"));
  EXPECT_FALSE(is_regular_file(scratch / "folder"));
  EXPECT_FALSE(is_regular_file(scratch / "gone"));

  // file_metadata follows the link to its target, while link_metadata describes the link itself.
  Result<FileMetadata> followed = file_metadata(scratch / "link");
  ASSERT_TRUE(followed.has_value());
  EXPECT_TRUE(followed->is_regular);
  // 6 is the length of "binary", so this is the target's size, not the link's.
  EXPECT_EQ(followed->size, 6u);
  EXPECT_EQ(followed->owner_uid, geteuid());
  Result<FileMetadata> itself = link_metadata(scratch / "link");
  ASSERT_TRUE(itself.has_value());
  EXPECT_TRUE(itself->is_link);
  EXPECT_TRUE(file_metadata(scratch / "folder")->is_folder);
  // A missing path gives not_found.
  EXPECT_EQ(file_metadata(scratch / "gone").error().kind, ErrorKind::not_found);
}

}  // namespace
}  // namespace vordan::platform::os
