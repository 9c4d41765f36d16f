// Files and folders. Paths are byte strings; every descriptor opened here is close-on-exec, and
// every failure is an error whose message names the operation, the path and the cause.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vordan::platform::os {

struct FileMetadata {
  bool is_folder = false;
  bool is_regular = false;
  bool is_link = false;  // only ever true from link_metadata
  std::uint64_t size = 0;
  std::uint32_t owner_uid = 0;
  std::uint32_t mode = 0;  // permission bits (07777)
};

// The attributes of what `path` names, links followed; an error when it cannot be queried.
Result<FileMetadata> file_metadata(std::string_view path);
// The same for the path itself: a link is described, not followed.
Result<FileMetadata> link_metadata(std::string_view path);

// True when the attributes of `path` can be read, links followed: a file, a folder, anything.
bool path_exists(std::string_view path);
// True when `path` exists, links followed, and is not a folder.
bool is_regular_file(std::string_view path);

// Creates the folder and all its missing parents with `mode` (less the umask). An existing folder
// is success; an existing non-folder anywhere on the way is an error.
Result<void> create_folder_tree(std::string_view path, std::uint32_t mode = 0777);

// A folder only the current user can reach, for files the runtime keeps in a shared place such as
// /tmp: missing parents are created as by create_folder_tree, the folder itself with 0700. An
// existing folder is accepted only when it passes check_private_folder; otherwise the result is
// an error and nothing is changed.
Result<void> create_private_folder(std::string_view path);

// Success when `path` is a real folder (not a link) owned by the current user and closed to group
// and others; an error naming what is wrong otherwise (not_found when nothing is there).
Result<void> check_private_folder(std::string_view path);

// Makes `path` a folder of the current user's own, for a place that is decided once and then
// written by many: missing parents as by create_folder_tree, the folder itself created with 0700.
// What is there is opened without following a link and judged through that descriptor, so nothing
// can be swapped in between: a link (link_refused), anything but a folder (already_exists) and a
// folder of another user (permission_denied) are errors and stay as they are; a folder of the
// current user that is open to others is closed to 0700.
Result<void> claim_private_folder(std::string_view path);

// A new folder, 0700, named `prefix` followed by six random characters (mkdtemp): a name that no
// other account can have taken first. Its path, or an error.
Result<std::string> create_unique_private_folder(std::string_view prefix);

// Creates or truncates the file (new files get `mode` less the umask) and writes all of `bytes`.
// On failure a partly written file may remain.
Result<void> write_file(std::string_view path, std::string_view bytes, std::uint32_t mode = 0666);

// The same for content that arrives in pieces: `pieces` are written one after the other through
// one descriptor, without being joined in memory first, so a large document costs no copy.
Result<void> write_file_pieces(std::string_view path, std::span<const std::string_view> pieces,
                               std::uint32_t mode = 0666);

// Writes `bytes` into a new file beside `path`, flushes it to disk and renames it over `path`:
// readers see the old content or the whole new one, never a part. The temporary file is removed
// on failure.
Result<void> write_file_atomic(std::string_view path, std::string_view bytes,
                               std::uint32_t mode = 0666);

// Removes what `path` names: a file, a link itself (never what it points to) or an empty folder.
// Nothing there is an error of kind not_found.
Result<void> remove_file(std::string_view path);

// Byte-array forms of the writers above.
inline std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline Result<void> write_file(std::string_view path, std::span<const std::uint8_t> bytes,
                               std::uint32_t mode = 0666) {
  return write_file(path, as_chars(bytes), mode);
}

// The whole content of a regular file as UTF-8 text. Fails when the file is missing, unreadable,
// not a regular file or not valid UTF-8. Never blocks on a pipe or device planted at the path.
Result<std::string> read_text_file(std::string_view path);

// The same for small files that another account or a broken disk may have planted: a link at
// `path` is not followed (link_refused), and content longer than `limit` bytes is an error
// (too_large) after at most `limit` + 1 bytes have been read, whatever the file's size.
Result<std::string> read_small_text_file(std::string_view path, std::size_t limit);

// A new file that has no name until it is complete: written first, then published under its
// final name, which never replaces anything that exists there. Destroyed unpublished, it leaves
// nothing behind. Move-only; one thread at a time.
class PendingFile {
 public:
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  // Appends all of `bytes`.
  Result<void> write(std::string_view bytes);
  // Gives the content the name `path`, in the folder the file was created in. A name that is
  // taken, by a file, a folder or a link (dangling or not), is an error of kind already_exists and
  // changes nothing: the file can still be published under another name.
  Result<void> publish(std::string_view path);

 private:
  friend Result<PendingFile> create_pending_file(std::string_view folder, std::uint32_t mode,
                                                 bool nameless);
  PendingFile(int fd, std::string folder, std::string private_name)
      : fd_(fd), folder_(std::move(folder)), private_name_(std::move(private_name)) {}
  void discard();

  int fd_ = -1;
  std::string folder_;
  // Empty for a nameless file; else the hidden name it is written under until published.
  std::string private_name_;
};

// A pending file in `folder`, created with `mode` less the umask. It is nameless (O_TMPFILE) where
// the file system allows it, else written under a hidden private name of its own in the same
// folder that is removed when the file is published or discarded. `nameless` false asks for the
// second way directly.
Result<PendingFile> create_pending_file(std::string_view folder, std::uint32_t mode = 0666,
                                        bool nameless = true);

// A file opened for appending, closed when the object is destroyed. Move-only.
class AppendFile {
 public:
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Appends `bytes` with one write call, so that lines of concurrent writers do not interleave.
  // A write that stores fewer bytes than given is an error too.
  Result<void> write(std::string_view bytes);

 private:
  friend Result<AppendFile> open_file_for_append(std::string_view path);
  AppendFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::string path_;
};

// Opens the file for appending only, creating it with mode 0600 when missing (an existing file is
// not emptied). Refused with an error: a link at `path` (not followed), anything but a regular
// file, and a file owned by another user.
Result<AppendFile> open_file_for_append(std::string_view path);

}  // namespace vordan::platform::os
