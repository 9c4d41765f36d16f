// The print_html command: writes a document from the web client into the print folder with a
// script that prints it once loaded, and opens it with the desktop's handler for HTML files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vordan::commands {

// Documents up to this size in bytes, this one included, are printed.
inline constexpr std::size_t kPrintSizeLimit = 25'165'824;
inline constexpr std::string_view kPrintFolderName = "vordan-impression";
inline constexpr std::string_view kDefaultPrintSlug = "vordan-impression";
// Characters of the trimmed title looked at for the slug.
inline constexpr std::size_t kPrintSlugWindow = 60;
// "slug-<millis>.html" must fit a file name of 255 bytes for any millisecond count (up to 20
// digits), so a slug of four-byte characters is cut to this many bytes.
inline constexpr std::size_t kMaxPrintSlugBytes = 255 - 1 - 20 - 5;

// The script element added to every print document: prints the page once, 350 ms after its load
// event, and asks the window to close 500 ms after the print dialog has ended.
std::string_view print_script();

// The absolute path of the print folder: the temporary folder joined with "vordan-impression".
// Only computed; print_html creates it.
std::string print_folder();

// The file-name stem for a title: its first 60 characters after trimming, letters and numbers
// kept, white space turned into "-", "_" and "-" kept, everything else dropped, then "-" removed at
// both ends and the result cut at a character boundary to kMaxPrintSlugBytes. Never empty: the
// default slug replaces an empty result. Never holds a path separator or a dot.
std::string print_title_slug(std::optional<std::string_view> title);

// "slug-<millis>.html".
std::string print_file_name(std::string_view slug, std::uint64_t millis);

// Where print_script goes: the position of the last "</body>" (ASCII letters in any case), or the
// end of the document when it has none.
std::size_t print_script_position(std::string_view html);

// The print document: `html` with print_script inserted at print_script_position, as the pieces
// to write one after the other. They view `html` and the script: a document of many megabytes is
// never copied whole.
std::array<std::string_view, 3> insert_print_script(std::string_view html);

// Writes the document with the print script into the print folder (folder 0700, file 0600) and
// starts the opener on it without waiting. Answers the full path of the print file, or one of the
// texts "document vide", "document trop volumineux", "dossier d'impression inaccessible",
// "ecriture du document impossible", "ouverture du document impossible" as the error message. The
// file stays when only the opener fails. Runs on the calling thread.
platform::Result<std::string> print_html(std::string_view html,
                                         std::optional<std::string_view> title);

}  // namespace vordan::commands
