/*
 * Implements the lexical path operations on "/"-separated byte strings. Helpers strip trailing
 * separators, take the last component and split it at its last dot, and file_base_name and
 * file_extension share that one split. paths_equal compares the component lists built by
 * components, which drop empty and non-leading "." parts, together with whether each path is
 * absolute.
 */
#include "platform/os/paths.h"

#include <vector>

namespace vordan::platform::os {
namespace {

// Keeps one byte, so "/" and "//" both become "/" rather than empty, while "a//" becomes "a".
std::string_view strip_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The last component, or empty when there is none.
std::string_view last_component(std::string_view path) {
  path = strip_trailing_separators(path);
  if (path == "/") return {};
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct SplitName {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

std::optional<SplitName> split_name(std::string_view path) {
  const std::string_view name = last_component(path);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // A dot at index 0 marks a hidden name, not an extension, so ".xlsx" stays whole; "a." gives
  // stem "a" with a present but empty extension.
  if (dot == std::string_view::npos || dot == 0) return SplitName{name, std::nullopt};
  return SplitName{name.substr(0, dot), name.substr(dot + 1)};
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The test is <= so the text after the last "/" is also taken, even when empty. For "/a/" the
  // parts are "", "a" and "", and the empty ones are dropped, giving {"a"}.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // A leading "." in a relative path is kept, as "./a" and "a" name the same place only
    // through the current folder.
    if (!part.empty() && (part != "." || (parts.empty() && start == 0))) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string join_path(std::string_view folder, std::string_view component) {
  std::string joined(folder);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += component;
  return joined;
}

std::optional<std::string> parent_folder(std::string_view path) {
  path = strip_trailing_separators(path);
  if (path.empty() || path == "/") return std::nullopt;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(".");
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

bool paths_equal(std::string_view a, std::string_view b) {
  const bool a_absolute = !a.empty() && a.front() == '/';
  const bool b_absolute = !b.empty() && b.front() == '/';
  // Absoluteness is checked on its own, as components drops the leading empty part: "/a" and "a"
  // both give {"a"}.
  return a_absolute == b_absolute && components(a) == components(b);
}

std::optional<std::string> file_base_name(std::string_view path) {
  const std::optional<SplitName> split = split_name(path);
  if (!split) return std::nullopt;
  return std::string(split->stem);
}

std::optional<std::string> file_extension(std::string_view path) {
  const std::optional<SplitName> split = split_name(path);
  if (!split || !split->extension) return std::nullopt;
  return std::string(*split->extension);
}

}  // namespace vordan::platform::os
