// A fresh temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vordan::testing {

class ScratchFolder {
 public:
  // mkdtemp rewrites the XXXXXX in place and creates the folder with mode 0700. On failure the
  // test is marked failed, but the pattern is still stored.
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vordan-os-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps cleanup from throwing inside a destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // Joins with "/" as plain text and returns a string, not a path.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_all(const std::string& path, std::string_view content) {
  // The temporary stream is flushed and closed at the end of this statement.
  std::ofstream(path, std::ios::binary) << content;
}

// The permission bits of what `path` names, links not followed.
inline std::uint32_t mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
  return status.st_mode & 07777;
}

}  // namespace vordan::testing
