#include "commands/printing.h"

#include <cstring>
#include <optional>

#include "embedded/print_script.h"
#include "platform/os/clock.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/opener.h"
#include "platform/os/paths.h"
#include "platform/os/unicode.h"

namespace vordan::commands {
namespace os = platform::os;

namespace {

constexpr std::string_view kClosingBody = "</body>";

bool is_closing_body_at(std::string_view html, std::size_t at) {
  return os::ascii_lowercase_copy(html.substr(at, kClosingBody.size())) == kClosingBody;
}

// Positions of the print scan tested together.
constexpr std::size_t kScanBlock = 64;

std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;

// A byte of the result is zero exactly where one of the eight byte pairs starting at `bytes` is
// "y>" or "Y>". Byte order does not matter: both words are compared byte by byte.
std::uint64_t tag_end_mismatch(const char* bytes) {
  return ((load_word(bytes) | (0x20 * kEachByte)) ^ ('y' * kEachByte)) |
         (load_word(bytes + 1) ^ ('>' * kEachByte));
}

// Sets a high bit when `word` holds a zero byte (only as a whole: borrows may mark other bytes).
std::uint64_t zero_byte_marks(std::uint64_t word) { return (word - kEachByte) & ~word; }

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void strip_hyphens(std::string& slug) {
  const std::size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) {
    slug.clear();
    return;
  }
  slug.erase(slug.find_last_not_of('-') + 1);
  slug.erase(0, first);
}

}  // namespace

std::string_view print_script() {
  return {reinterpret_cast<const char*>(embedded::print_script), embedded::print_script_size};
}

std::string print_folder() {
  // Absolute even under a relative TMPDIR: the path is answered to the web client and handed to
  // the opener, which must not read it as an option.
  return os::absolute_path(os::join_path(os::temp_folder(), kPrintFolderName));
}

std::string print_title_slug(std::optional<std::string_view> title) {
  const std::string_view trimmed = os::text_trim(title.value_or(std::string_view()));
  std::string slug;
  os::Utf8Decoder decoder(trimmed);
  for (std::size_t looked = 0; looked < kPrintSlugWindow; ++looked) {
    const std::optional<os::Utf8Char> c = decoder.next();
    if (!c) break;
    if (!c->valid) continue;
    const char32_t code_point = c->code_point;
    if (os::is_alphabetic(code_point) || os::is_number(code_point) || code_point == U'_' ||
        code_point == U'-') {
      slug.append(trimmed.substr(c->offset, c->length));
    } else if (os::is_white_space(code_point)) {
      slug += '-';
    }
  }
  strip_hyphens(slug);
  if (slug.size() > kMaxPrintSlugBytes) {
    std::size_t end = kMaxPrintSlugBytes;
    while (end > 0 && is_continuation_byte(slug[end])) --end;
    slug.resize(end);
    strip_hyphens(slug);
  }
  if (slug.empty()) slug = kDefaultPrintSlug;
  return slug;
}

std::string print_file_name(std::string_view slug, std::uint64_t millis) {
  std::string name(slug);
  name += '-';
  name += std::to_string(millis);
  name += ".html";
  return name;
}

std::size_t print_script_position(std::string_view html) {
  // Backwards and in place: the tag is usually near the end, and a lowercase copy of a document
  // of many megabytes would cost more than writing it. Blocks of the document are tested eight
  // bytes at a time for the tag's last two bytes, "y>" in either case, which are rare in HTML, so
  // a document without the tag is read at memory speed even when it is dense with other tags.
  const std::size_t size = html.size();
  const std::size_t last = kClosingBody.size() - 1;  // the offset of '>' in the tag
  if (size <= last) return size;
  const char* data = html.data();
  // The tag at `at` in [from, to), tested one position at a time from the end.
  const auto find_in = [&](std::size_t from, std::size_t to) -> std::optional<std::size_t> {
    for (std::size_t at = to; at-- > from;) {
      if (data[at + last] == '>' && (data[at + last - 1] | 0x20) == 'y' &&
          is_closing_body_at(html, at)) {
        return at;
      }
    }
    return std::nullopt;
  };
  std::size_t to = size - last;  // tag positions still to test: [0, to)
  while (to >= kScanBlock) {
    const std::size_t from = to - kScanBlock;
    std::uint64_t marks = 0;
    for (std::size_t word = 0; word < kScanBlock; word += 8) {
      marks |= zero_byte_marks(tag_end_mismatch(data + from + last - 1 + word));
    }
    if (marks & (0x80 * kEachByte)) {
      if (std::optional<std::size_t> at = find_in(from, to)) return *at;
    }
    to = from;
  }
  return find_in(0, to).value_or(size);
}

std::array<std::string_view, 3> insert_print_script(std::string_view html) {
  const std::size_t at = print_script_position(html);
  return {html.substr(0, at), print_script(), html.substr(at)};
}

platform::Result<std::string> print_html(std::string_view html,
                                         std::optional<std::string_view> title) {
  if (os::text_trim(html).empty()) return platform::fail("document vide");
  if (html.size() > kPrintSizeLimit) return platform::fail("document trop volumineux");

  const std::string folder = print_folder();
  if (!os::create_private_folder(folder)) {
    return platform::fail("dossier d'impression inaccessible");
  }
  const std::uint64_t millis = os::unix_millis(os::system_time_now());
  const std::string file = os::join_path(folder, print_file_name(print_title_slug(title), millis));

  if (!os::write_file_pieces(file, insert_print_script(html), 0600)) {
    return platform::fail("ecriture du document impossible");
  }
  // The opener gets the path as it is on disk; only the answer to the page must be UTF-8.
  if (!os::open_with_default_handler(file)) {
    return platform::fail("ouverture du document impossible");
  }
  return os::lossy_text(file);
}

}  // namespace vordan::commands
