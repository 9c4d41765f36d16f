/*
 * Implements the POSIX file helpers: metadata queries, folder creation and claiming, whole-file
 * and atomic writes, bounded text reads, pending files published under a name that never replaces
 * anything, and append-only files. Paths are first checked for NUL bytes. Opens go through
 * open_retrying, which makes descriptors close-on-exec and retries EINTR. Errors come from failure
 * (an errno) or refusal (a stated cause and ErrorKind). Writers share write_all_pieces; readers
 * share read_regular_text_file, which opens through open_regular_file to reject anything but a
 * regular file.
 */
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/random.h"
#include "platform/os/system_error.h"
#include "platform/os/unicode.h"

namespace vordan::platform::os {
namespace {

// A path holding a NUL byte would silently name a shorter path in the system's calls.
bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Subject reads "operation path", e.g. "stat /a/b" with ENOENT; the path goes through lossy_text
// because paths here are byte strings.
std::unexpected<Error> failure(std::string_view operation, std::string_view path, int code) {
  std::string subject(operation);
  subject += ' ';
  subject += lossy_text(path);
  return std::unexpected(errno_error(subject, code));
}

// For conditions without an errno of their own: the message reads "operation path: cause", e.g.
// "read /x: file too large", with the caller's ErrorKind.
std::unexpected<Error> refusal(std::string_view operation, std::string_view path,
                               std::string_view cause, ErrorKind kind) {
  std::string message(operation);
  message += ' ';
  message += lossy_text(path);
  message += ": ";
  message += cause;
  return fail(std::move(message), kind);
}

FileMetadata to_metadata(const struct stat& status) {
  FileMetadata metadata;
  metadata.is_folder = S_ISDIR(status.st_mode);
  metadata.is_regular = S_ISREG(status.st_mode);
  metadata.is_link = S_ISLNK(status.st_mode);
  metadata.size = static_cast<std::uint64_t>(status.st_size);
  metadata.owner_uid = status.st_uid;
  // Keeps permission, setuid, setgid and sticky bits only; the file type travels in the three
  // booleans, and is_link can be true only for a status from lstat.
  metadata.mode = status.st_mode & 07777;
  return metadata;
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    // Adds O_CLOEXEC to every open and repeats an open a signal interrupted; mode matters only
    // with O_CREAT or O_TMPFILE.
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all pieces in order with as few calls as the kernel allows; 0 on success, else the errno
// of the failed write.
int write_all_pieces(int fd, std::span<const std::string_view> pieces) {
  std::vector<struct iovec> vectors;
  vectors.reserve(pieces.size());
  for (std::string_view piece : pieces) {
    // Empty pieces are dropped, so each entry below has bytes and advancing past written bytes
    // always makes progress.
    if (!piece.empty()) vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
  }
  std::size_t first = 0;
  while (first < vectors.size()) {
    // writev takes at most IOV_MAX vectors per call, so long lists go out in batches; e.g. 2500
    // pieces with IOV_MAX 1024 need at least three calls.
    const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - first, IOV_MAX));
    ssize_t written = ::writev(fd, vectors.data() + first, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write leaves the rest for the next round, possibly in the middle of a piece.
    while (written > 0) {
      struct iovec& vector = vectors[first];
      const std::size_t taken = std::min(static_cast<std::size_t>(written), vector.iov_len);
      vector.iov_base = static_cast<char*>(vector.iov_base) + taken;
      vector.iov_len -= taken;
      written -= static_cast<ssize_t>(taken);
      if (vector.iov_len == 0) ++first;
    }
  }
  return 0;
}

// Closing reports late write errors (quota, network file systems); a close interrupted by a
// signal has still released the descriptor on Linux, so it counts as done.
int close_reporting(int fd) {
  if (close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

Result<void> write_to_new_descriptor(int fd, std::string_view path,
                                     std::span<const std::string_view> pieces, bool flush) {
  int error = write_all_pieces(fd, pieces);
  // fsync only when asked: write_file_atomic needs the bytes on disk before its rename, plain
  // writes skip the cost.
  if (error == 0 && flush && fsync(fd) != 0) error = errno;
  const int close_error = close_reporting(fd);
  // A write or fsync error wins over a close error; the descriptor is closed in every case, so
  // callers must not close it again.
  if (error == 0) error = close_error;
  if (error != 0) return failure("write", path, error);
  return {};
}

// The descriptor with the fstat taken right after opening, so callers judge exactly the object
// that was opened.
struct OpenFile {
  int fd;
  struct stat status;
};

// Opens `path` and keeps the descriptor only when it names a regular file. An open that fails is
// reported as "open", what comes after it as `operation`.
Result<OpenFile> open_regular_file(std::string_view path, int flags, mode_t mode,
                                   std::string_view operation) {
  if (has_nul(path)) return failure("open", path, EINVAL);
  OpenFile opened{open_retrying(std::string(path).c_str(), flags, mode), {}};
  if (opened.fd < 0) return failure("open", path, errno);
  if (fstat(opened.fd, &opened.status) != 0) {
    const int error = errno;
    close(opened.fd);
    return failure(operation, path, error);
  }
  // A folder is reported as EISDIR; a FIFO, device or socket is refused as invalid input; the
  // descriptor is closed either way.
  if (!S_ISREG(opened.status.st_mode)) {
    close(opened.fd);
    if (S_ISDIR(opened.status.st_mode)) return failure(operation, path, EISDIR);
    return refusal(operation, path, "not a regular file", ErrorKind::invalid_input);
  }
  return opened;
}

// The content of the regular file at `path`, opened with `extra_flags`; with a `limit`, longer
// content fails with EFBIG after at most `limit` + 1 bytes were read.
Result<std::string> read_regular_text_file(std::string_view path, int extra_flags,
                                           std::optional<std::size_t> limit) {
  // O_NONBLOCK: opening a FIFO planted at the path must not wait for a writer.
  Result<OpenFile> opened =
      open_regular_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | extra_flags, 0, "read");
  if (!opened) return std::unexpected(opened.error());
  const int fd = opened->fd;
  const struct stat& status = opened->status;
  // The size is only a hint for the buffer: the file may grow or shrink while it is read.
  const std::size_t wanted = limit ? *limit + 1 : SIZE_MAX;
  std::string content;
  // The smaller of st_size and wanted, so a huge stated size cannot force a huge allocation under
  // a limit.
  content.reserve(std::min(static_cast<std::size_t>(status.st_size), wanted));
  char buffer[65536];
  while (content.size() < wanted) {
    // Never asks past wanted, so at most limit + 1 bytes are read whatever the file holds.
    const ssize_t got = read(fd, buffer, std::min(sizeof buffer, wanted - content.size()));
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      return failure("read", path, error);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  // Only reachable with a limit; content of exactly limit bytes stops at end of file instead.
  if (content.size() == wanted) {
    return refusal("read", path, "file too large", ErrorKind::too_large);
  }
  if (!is_valid_utf8(content)) {
    return refusal("read", path, "not valid UTF-8", ErrorKind::invalid_data);
  }
  return content;
}

}  // namespace

Result<FileMetadata> file_metadata(std::string_view path) {
  if (has_nul(path)) return failure("stat", path, EINVAL);
  struct stat status {};
  // stat follows links; link_metadata below uses lstat, which describes the link itself.
  if (stat(std::string(path).c_str(), &status) != 0) return failure("stat", path, errno);
  return to_metadata(status);
}

Result<FileMetadata> link_metadata(std::string_view path) {
  if (has_nul(path)) return failure("lstat", path, EINVAL);
  struct stat status {};
  if (lstat(std::string(path).c_str(), &status) != 0) return failure("lstat", path, errno);
  return to_metadata(status);
}

// Any failure, including a denied parent folder, counts as absent.
bool path_exists(std::string_view path) { return file_metadata(path).has_value(); }

bool is_regular_file(std::string_view path) {
  Result<FileMetadata> metadata = file_metadata(path);
  return metadata && !metadata->is_folder;
}

Result<void> create_folder_tree(std::string_view path, std::uint32_t mode) {
  if (has_nul(path)) return failure("create folder", path, EINVAL);
  const std::string owned(path);
  // Tries the folder itself first and climbs to parents only on ENOENT, so an existing tree costs
  // one mkdir.
  if (mkdir(owned.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  int error = errno;
  if (error == ENOENT) {
    std::optional<std::string> parent = parent_folder(path);
    // Ends the recursion where there is no parent or the parent is the path itself, as at the
    // root, reporting the original ENOENT.
    if (!parent || paths_equal(*parent, path)) return failure("create folder", path, error);
    if (Result<void> made = create_folder_tree(*parent, mode); !made) return made;
    // Retried once the parents exist; a concurrent creator of the same folder turns this into
    // EEXIST, handled below.
    if (mkdir(owned.c_str(), static_cast<mode_t>(mode)) == 0) return {};
    error = errno;
  }
  // Something exists already (or appeared meanwhile): fine when it is a folder.
  if (error == EEXIST) {
    struct stat existing {};
    // stat follows links, so a link to a folder is accepted as the folder.
    if (stat(owned.c_str(), &existing) != 0) return failure("create folder", path, errno);
    if (S_ISDIR(existing.st_mode)) return {};
    return failure("create folder", path, EEXIST);
  }
  return failure("create folder", path, error);
}

Result<void> create_private_folder(std::string_view path) {
  if (has_nul(path)) return failure("create folder", path, EINVAL);
  if (std::optional<std::string> parent = parent_folder(path)) {
    // Parents get the default 0777 less the umask; only the last component is made 0700.
    if (Result<void> made = create_folder_tree(*parent); !made) return made;
  }
  if (mkdir(std::string(path).c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return failure("create folder", path, errno);
  // A fresh mkdir needs no check; an existing entry must pass check_private_folder and is left as
  // it is.
  return check_private_folder(path);
}

Result<void> check_private_folder(std::string_view path) {
  // lstat, so a link at the path is seen and refused rather than followed to another folder.
  Result<FileMetadata> existing = link_metadata(path);
  if (!existing) return std::unexpected(existing.error());
  if (existing->is_link) {
    return refusal("create folder", path, "exists as a link", ErrorKind::already_exists);
  }
  if (!existing->is_folder) {
    return refusal("create folder", path, "exists as a file", ErrorKind::already_exists);
  }
  if (existing->owner_uid != geteuid()) {
    return refusal("create folder", path, "belongs to another user", ErrorKind::permission_denied);
  }
  // Any group or other bit fails, e.g. 0750 or 0701; 0700 and tighter modes such as 0500 pass.
  if ((existing->mode & 077) != 0) {
    return refusal("create folder", path, "is open to other users", ErrorKind::permission_denied);
  }
  return {};
}

Result<void> claim_private_folder(std::string_view path) {
  if (has_nul(path)) return failure("private folder", path, EINVAL);
  if (std::optional<std::string> parent = parent_folder(path)) {
    if (Result<void> made = create_folder_tree(*parent); !made) return made;
  }
  const std::string owned(path);
  // EEXIST goes on so an existing entry is judged through the descriptor below.
  if (mkdir(owned.c_str(), 0700) != 0 && errno != EEXIST) {
    return failure("private folder", path, errno);
  }
  // O_NOFOLLOW and O_DIRECTORY make the open fail on a link or non-folder, so the following fstat
  // and fchmod act on the very object checked.
  const int fd = open_retrying(owned.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    const int error = errno;
    // ELOOP or ENOTDIR: say which of the two was planted there.
    Result<FileMetadata> there = link_metadata(path);
    if (there && there->is_link) {
      return refusal("private folder", path, "is a link", ErrorKind::link_refused);
    }
    if (there && !there->is_folder) {
      return refusal("private folder", path, "exists as a file", ErrorKind::already_exists);
    }
    return failure("private folder", path, error);
  }
  struct stat status {};
  int error = fstat(fd, &status) == 0 ? 0 : errno;
  // An fstat failure skips both checks and is reported after the close.
  if (error == 0 && status.st_uid != geteuid()) {
    close(fd);
    return refusal("private folder", path, "belongs to another user", ErrorKind::permission_denied);
  }
  // Through the descriptor: the folder judged is the folder changed.
  if (error == 0 && (status.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) error = errno;
  close(fd);
  if (error != 0) return failure("private folder", path, error);
  return {};
}

Result<std::string> create_unique_private_folder(std::string_view prefix) {
  if (has_nul(prefix)) return failure("create folder", prefix, EINVAL);
  std::string path = std::string(prefix) + "XXXXXX";
  // mkdtemp fills the six X characters in place and creates the folder with 0700.
  if (mkdtemp(path.data()) == nullptr) return failure("create folder", path, errno);
  return path;
}

Result<void> write_file(std::string_view path, std::string_view bytes, std::uint32_t mode) {
  // One piece through the piece writer, so both forms share opening and error handling.
  return write_file_pieces(path, {&bytes, 1}, mode);
}

Result<void> write_file_pieces(std::string_view path, std::span<const std::string_view> pieces,
                               std::uint32_t mode) {
  if (has_nul(path)) return failure("open", path, EINVAL);
  // O_TRUNC empties an existing file, which keeps its permissions; mode applies only to a file
  // created here.
  const int fd = open_retrying(std::string(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                               static_cast<mode_t>(mode));
  if (fd < 0) return failure("open", path, errno);
  return write_to_new_descriptor(fd, path, pieces, false);
}

Result<void> write_file_atomic(std::string_view path, std::string_view bytes, std::uint32_t mode) {
  if (has_nul(path)) return failure("create", path, EINVAL);
  // Shared by all calls and threads; together with the process id it keeps temporary names
  // distinct, e.g. "report.json.tmp-4120-7".
  static std::atomic<unsigned> counter{0};
  const std::string target(path);
  std::string temporary;
  int fd = -1;
  // The name only has to be unique beside the target; O_EXCL settles any clash.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return failure("create", temporary, errno);
  if (Result<void> written = write_to_new_descriptor(fd, temporary, {&bytes, 1}, true); !written) {
    unlink(temporary.c_str());
    return written;
  }
  // rename replaces the target in one step; on failure the temporary file is unlinked so nothing
  // stays beside the target.
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return failure("rename to", path, error);
  }
  return {};
}

Result<void> remove_file(std::string_view path) {
  if (has_nul(path)) return failure("remove", path, EINVAL);
  // std::remove on POSIX unlinks files and links and removes empty folders, so one call covers all
  // three.
  if (std::remove(std::string(path).c_str()) != 0) return failure("remove", path, errno);
  return {};
}

Result<std::string> read_text_file(std::string_view path) {
  return read_regular_text_file(path, 0, std::nullopt);
}

Result<std::string> read_small_text_file(std::string_view path, std::size_t limit) {
  // O_NOFOLLOW makes the open itself fail on a link at the path, unlike read_text_file.
  return read_regular_text_file(path, O_NOFOLLOW, limit);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)),
      private_name_(std::move(other.private_name_)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    // The current file goes first, so assigning over an unpublished file closes it and removes its
    // hidden name.
    discard();
    fd_ = std::exchange(other.fd_, -1);
    folder_ = std::move(other.folder_);
    private_name_ = std::move(other.private_name_);
  }
  return *this;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
  // A published or moved-from file has fd_ -1 and is left alone.
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  // A nameless file vanishes with its descriptor; a named one must be unlinked here.
  if (!private_name_.empty()) unlink(join_path(folder_, private_name_).c_str());
}

Result<void> PendingFile::write(std::string_view bytes) {
  if (fd_ < 0) return failure("write", folder_, EBADF);
  if (const int error = write_all_pieces(fd_, {&bytes, 1}); error != 0) {
    // Errors name the folder, since the file has no final name yet.
    return failure("write in", folder_, error);
  }
  return {};
}

Result<void> PendingFile::publish(std::string_view path) {
  if (has_nul(path)) return failure("publish", path, EINVAL);
  if (fd_ < 0) return failure("publish", path, EBADF);
  const std::string target(path);
  if (private_name_.empty()) {
    // Linking through /proc needs no privilege, unlike AT_EMPTY_PATH; linkat never replaces.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // AT_SYMLINK_FOLLOW resolves the /proc link to the open file itself rather than linking the
    // link.
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return failure("publish", path, errno);
    }
  } else {
    const std::string hidden = join_path(folder_, private_name_);
    // A hard link never replaces; where the file system has none, a rename that refuses to.
    if (link(hidden.c_str(), target.c_str()) == 0) {
      // After the hard link succeeds the hidden name is dropped, leaving the target as the only
      // name.
      unlink(hidden.c_str());
    } else if (errno == EEXIST || renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, target.c_str(),
                                            RENAME_NOREPLACE) != 0) {
      return failure("publish", path, errno);
    }
    private_name_.clear();
  }
  // fd_ is set to -1 before closing, so the file counts as published whatever close returns and
  // discard leaves it alone.
  if (const int error = close_reporting(std::exchange(fd_, -1)); error != 0) {
    unlink(target.c_str());  // what the name shows may not be complete
    return failure("write", path, error);
  }
  return {};
}

Result<PendingFile> create_pending_file(std::string_view folder, std::uint32_t mode,
                                        bool nameless) {
  if (has_nul(folder)) return failure("create in", folder, EINVAL);
  const std::string owned(folder);
  if (nameless) {
    // O_TMPFILE takes the folder path and creates an unnamed file inside it.
    const int fd = open_retrying(owned.c_str(), O_TMPFILE | O_WRONLY, static_cast<mode_t>(mode));
    if (fd >= 0) return PendingFile(fd, owned, "");
    // Only a file system without nameless files goes on to a private name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return failure("create in", folder, errno);
    }
  }
  // Each name carries 16 hex digits of random_u64, e.g. ".vordan-00000000000000ff.part"; up to 100
  // are tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    Result<std::uint64_t> random = random_u64();
    if (!random) return std::unexpected(random.error());
    char name[40];
    std::snprintf(name, sizeof name, ".vordan-%016llx.part",
                  static_cast<unsigned long long>(*random));
    const int fd =
        open_retrying(join_path(owned, name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                      static_cast<mode_t>(mode));
    if (fd >= 0) return PendingFile(fd, owned, name);
    if (errno != EEXIST) return failure("create in", folder, errno);
  }
  // All 100 names taken is reported as EEXIST.
  return failure("create in", folder, EEXIST);
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    // Closes its own descriptor before taking over the other's, so none leaks.
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) close(fd_);
}

Result<void> AppendFile::write(std::string_view bytes) {
  if (fd_ < 0) return failure("write", path_, EBADF);
  ssize_t written;
  do {
    // One call for the whole buffer; retrying the rest after a partial write could split a line
    // among other writers' lines, so a short count is an error instead.
    written = ::write(fd_, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return failure("write", path_, errno);
  if (static_cast<std::size_t>(written) != bytes.size()) {
    return refusal("write", path_, "short write", ErrorKind::other);
  }
  return {};
}

Result<AppendFile> open_file_for_append(std::string_view path) {
  // O_NOFOLLOW refuses a planted link; O_NONBLOCK keeps a planted FIFO from blocking the open.
  Result<OpenFile> opened = open_regular_file(
      path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600, "open");
  if (!opened) return std::unexpected(opened.error());
  // Ownership comes from the opened descriptor's fstat, so the file judged is the file written;
  // 0600 applies only when the file is created.
  if (opened->status.st_uid != geteuid()) {
    close(opened->fd);
    return refusal("open", path, "owned by another user", ErrorKind::permission_denied);
  }
  return AppendFile(opened->fd, std::string(path));
}

}  // namespace vordan::platform::os
