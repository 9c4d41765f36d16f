// The inline scripts of an HTML page, as the engine will see them, for the page's own digests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vordan::bundle_gen {

// The text of every script element without a "src" attribute, in page order, with line breaks
// normalised as the HTML parser does (CR LF and a lone CR become LF), which is the text the
// engine hashes. Tag and attribute names are matched without letter case; comments are skipped.
// A script left open at the end of the page runs to the end.
std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace vordan::bundle_gen
