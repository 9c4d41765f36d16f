/*
 * Collects the text of inline script elements from an HTML page in one left-to-right scan.
 * inline_scripts jumps from one '<' to the next and skips comments and other tags. On a script
 * start tag, read_attributes finds where the tag closes and whether it has a src attribute, and
 * script_end finds the matching end tag. The text of each script without src passes through
 * normalise_line_breaks before it is kept.
 */
#include "inline_scripts.h"

#include <cstddef>

#include "platform/os/unicode.h"

namespace vordan::bundle_gen {
namespace {

constexpr std::size_t kEnd = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Whether `word` (lower case) stands at `at`, letter case ignored, and ends a name there.
bool name_at(std::string_view html, std::size_t at, std::string_view word) {
  // Callers pass a position just after a '<' or "</", so at never exceeds the size and the
  // subtraction cannot wrap.
  if (html.size() - at < word.size()) return false;
  if (platform::os::ascii_lowercase_copy(html.substr(at, word.size())) != word) return false;
  const std::size_t after = at + word.size();
  return after == html.size() || is_blank(html[after]) || html[after] == '/' || html[after] == '>';
}

struct OpenTag {
  std::size_t content = kEnd;  // first byte after the tag; kEnd when the tag never closes
  bool has_src = false;
};

// The attributes of a start tag whose name ends at `at`.
OpenTag read_attributes(std::string_view html, std::size_t at) {
  OpenTag tag;
  while (at < html.size()) {
    const char c = html[at];
    if (c == '>') {
      tag.content = at + 1;
      return tag;
    }
    if (is_blank(c) || c == '/') {
      ++at;
      continue;
    }
    const std::size_t name_start = at++;
    while (at < html.size() && !is_blank(html[at]) && html[at] != '/' && html[at] != '>' &&
           html[at] != '=') {
      ++at;
    }
    tag.has_src = tag.has_src || platform::os::ascii_lowercase_copy(
                                     html.substr(name_start, at - name_start)) == "src";
    while (at < html.size() && is_blank(html[at])) ++at;
    // An attribute with no '=' has no value, so the loop moves straight on to the next name.
    if (at >= html.size() || html[at] != '=') continue;
    ++at;
    while (at < html.size() && is_blank(html[at])) ++at;
    if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
      const std::size_t close = html.find(html[at], at + 1);
      // An unclosed quote swallows the rest of the page, so the loop ends without seeing '>' and
      // content stays kEnd.
      at = close == kEnd ? html.size() : close + 1;
    } else {
      while (at < html.size() && !is_blank(html[at]) && html[at] != '>') ++at;
    }
  }
  return tag;
}

// Where the script's text that begins at `from` ends: at its end tag, or at the end of the page.
std::size_t script_end(std::string_view html, std::size_t from) {
  // Each "</" is tested for the script name, and "</scripts>" fails because the name does not end
  // after "script", so the search goes on.
  for (std::size_t at = html.find("</", from); at != kEnd; at = html.find("</", at + 2)) {
    if (name_at(html, at + 2, "script")) return at;
  }
  return html.size();
}

std::string normalise_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    // A CR LF pair counts as one break, so "a\r\nb\rc" becomes "a\nb\nc".
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  std::size_t at = html.find('<');
  while (at != kEnd) {
    if (html.substr(at, 4) == "<!--") {
      const std::size_t close = html.find("-->", at + 4);
      // An unclosed comment hides the rest of the page, so no later script is collected.
      if (close == kEnd) break;
      at = html.find('<', close + 3);
      continue;
    }
    if (!name_at(html, at + 1, "script")) {
      at = html.find('<', at + 1);
      continue;
    }
    // Six is the length of "script", so attribute reading starts right after the tag name.
    const OpenTag tag = read_attributes(html, at + 1 + 6);
    if (tag.content == kEnd) break;
    const std::size_t end = script_end(html, tag.content);
    if (!tag.has_src)
      scripts.push_back(normalise_line_breaks(html.substr(tag.content, end - tag.content)));
    // The search resumes after the end tag's "</"; a script that ran to the end of the page ends
    // the scan.
    at = end == html.size() ? kEnd : html.find('<', end + 2);
  }
  return scripts;
}

}  // namespace vordan::bundle_gen
