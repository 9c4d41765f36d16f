/*
 * Tests write_file_pieces, which writes a list of string pieces to one path in order, so nothing
 * has to join them first. The cases check that an existing longer file is truncated and that empty
 * pieces add nothing. They also check that a new file gets the requested mode, that multi-megabyte
 * pieces arrive whole, and that a failure message names the path.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/os/files.h"
#include "process/scratch_folder.h"

namespace vordan::platform::os {
namespace {

using vordan::testing::read_all;
using vordan::testing::ScratchFolder;
using vordan::testing::write_all;

TEST(WriteFilePieces, WritesThePiecesInOrderAndTruncates) {
  ScratchFolder scratch;
  const std::string path = scratch / "page.html";
  // The 100 old bytes are more than the 30 that replace them, so any leftover bytes would show if
  // the file were not truncated.
  write_all(path, std::string(100, 'o'));  // longer than what replaces it
  const std::string_view pieces[] = {"<body>", "", "<script></script>", "</body>"};
  ASSERT_TRUE(write_file_pieces(path, pieces, 0600).has_value());
  EXPECT_EQ(read_all(path), "<body><script></script></body>");
}

TEST(WriteFilePieces, NewFileTakesTheModeAndLargePiecesArriveWhole) {
  ScratchFolder scratch;
  const std::string path = scratch / "large.html";
  // 9 << 20 is 9 MiB and 7 << 20 is 7 MiB, sizes at which a single write call can come back short.
  const std::string head(9 << 20, 'h'), tail(7 << 20, 't');
  const std::string_view pieces[] = {head, "-", tail};
  ASSERT_TRUE(write_file_pieces(path, pieces, 0600).has_value());
  EXPECT_EQ(vordan::testing::mode_of(path), 0600u);
  EXPECT_EQ(read_all(path), head + "-" + tail);
}

TEST(WriteFilePieces, FailureNamesThePath) {
  ScratchFolder scratch;
  // The parent folder does not exist, so the open fails. The test only checks that the path
  // appears in the message.
  const std::string path = scratch / "missing/page.html";
  const std::string_view pieces[] = {"x"};
  Result<void> written = write_file_pieces(path, pieces);
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().message.find(path), std::string::npos) << written.error().message;
}

}  // namespace
}  // namespace vordan::platform::os
