// Lexical path operations. Paths are byte strings with "/" as the separator; nothing here touches
// the file system except `absolute_path`, which reads the current folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vordan::platform::os {

// `folder` and `component` joined by one "/". No separator is added when `folder` is empty or
// already ends with "/". `component` is expected to be relative.
std::string join_path(std::string_view folder, std::string_view component);

// The folder that holds what `path` names: trailing separators are ignored, the last component is
// dropped. "/a" gives "/", "a/b" gives "a", a single relative component gives "." (the current
// folder). Nothing for "" and for "/" (the root is held by no folder).
std::optional<std::string> parent_folder(std::string_view path);

// True when both paths have the same components: repeated separators, a trailing separator and
// "." components (except a leading one) do not count; letter case does. An absolute path never
// equals a relative one.
bool paths_equal(std::string_view a, std::string_view b);

// The stem and the extension of the last component of `path`. The extension is the part after
// the last dot; a name without a dot, or whose only dot is its first character, has no extension
// and the whole name is the stem ("archive.tar.gz" -> "archive.tar" + "gz", ".xlsx" -> ".xlsx" +
// nothing). Nothing at all for "", "." and "..".
std::optional<std::string> file_base_name(std::string_view path);
std::optional<std::string> file_extension(std::string_view path);

// `path` made absolute against the current folder, lexically (links and ".." are left as they
// are). An absolute path is returned unchanged; when the current folder cannot be read the path is
// returned as given.
std::string absolute_path(std::string_view path);

}  // namespace vordan::platform::os
