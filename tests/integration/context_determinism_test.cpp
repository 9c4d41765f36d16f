// The context holds only compiled-in values: two processes build records with equal content.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "context/application_context.h"

namespace vordan::context {
namespace {

// Flattens the context into one text: the configuration, each window spec, the security policies,
// the icon paths, the package identity, the default icon's RGBA bytes, the permission manifests
// and the allowed-command grants. Two records can then be compared by content as plain strings.
// The text follows the iteration order of the manifests and grants, so that order is part of what
// must match.
std::string describe(const ApplicationContext& ctx) {
  std::ostringstream out;
  const AppConfiguration& c = ctx.configuration;
  out << c.productName << '|' << c.version << '|' << c.identifier << '|' << c.frontendFolder << '|'
      << c.developmentUrl.scheme << "://" << c.developmentUrl.host << ':'
      << c.developmentUrl.port.value_or(0) << c.developmentUrl.path << '\n';
  for (const WindowSpec& w : c.windows) {
    // The seven boolean flags are streamed back to back with no separator, so each shows as one 0
    // or 1 digit, e.g. "1010100".
    out << w.label << ' ' << w.page << ' ' << w.title << ' ' << w.size.width << 'x'
        << w.size.height << ' ' << w.visible << w.transparent << w.decorations << w.center
        << w.resizable << w.always_on_top << w.skip_taskbar << '\n';
  }
  out << c.security.policies.policy << '\n' << c.security.policies.devPolicy << '\n';
  for (const std::string& p : c.packaging.iconPaths) out << p << ' ';
  const PackageIdentity& id = ctx.packageIdentity;
  out << '\n'
      << id.name << ' ' << id.version.major << '.' << id.version.minor << '.' << id.version.patch
      << ' ' << id.authors << ' ' << id.description << ' ' << id.packageName << '\n';
  // Each byte is cast to int because a uint8_t would otherwise stream as a character rather than
  // as a decimal number.
  for (uint8_t b : ctx.defaultWindowIcon->rgba) out << static_cast<int>(b) << ',';
  out << '\n';
  for (const auto& [name, manifest] : ctx.permissionAuthority.manifests) {
    out << name << ':' << manifest.permissions.size() << ' ';
    if (manifest.defaultSet) {
      for (const std::string& m : manifest.defaultSet->members) out << m << ',';
    }
    out << '\n';
  }
  for (const auto& [key, grants] : ctx.permissionAuthority.allowedCommands) {
    // Per command key, only the grant count and the first window pattern of the first grant are
    // recorded.
    out << key << ' ' << grants.size() << ' ' << grants.front().windowPatterns.front().source
        << '\n';
  }
  return out.str();
}

// Builds and describes the context in a forked child, so every build starts from a fresh process.
// The child sends the text, or "failed", through the pipe. The parent reads it until end of file
// and then reaps the child; the child's exit status is not checked.
std::string describe_in_child() {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The child keeps only the write end open.
    close(fds[0]);
    auto ctx = build_application_context(WebClientBundle{});
    std::string text = ctx ? describe(*ctx) : "failed";
    size_t off = 0;
    // write may accept fewer bytes than asked, so the loop advances by what was written. An error
    // or a zero-byte write ends the child with status 1, and the parent then gets a shorter text.
    while (off < text.size()) {
      ssize_t n = write(fds[1], text.data() + off, text.size() - off);
      if (n <= 0) _exit(1);
      off += static_cast<size_t>(n);
    }
    // _exit skips destructors and gtest teardown in the child, so the child reports no test state
    // of its own.
    _exit(0);
  }
  // The parent must close its own copy of the write end, or read would never see end of file and
  // would block forever.
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

// Requiring more than 4096 bytes means the text was collected over more than one read of the
// parent's buffer before the two texts are compared.
TEST(ContextDeterminism, TwoProcessesBuildEqualRecords) {
  std::string first = describe_in_child();
  std::string second = describe_in_child();
  ASSERT_NE(first, "failed");
  EXPECT_GT(first.size(), 4096u);
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace vordan::context
