/*
 * Builds a made-up web client as a list of path and content pairs, sorted by path: pages and legal
 * texts, 290 scripts of minified-looking code, style and data files, and images of random bytes. A
 * small xorshift generator makes every choice and is started from fixed seeds, so the same sizes
 * always give the same files. Script text comes from minified_script_text, which fills statement
 * templates with names, properties, strings and numbers. Image content comes from random_bytes.
 */
#include "synthetic_web_client.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace vordan::testing {
namespace {

// A xorshift generator: the state must never be zero, or every later output stays zero.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // n must not be zero, since a modulo by zero is undefined.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

std::string random_bytes(std::size_t bytes, std::uint64_t seed) {
  // seed * 2 + 1 is odd and so never zero; each byte is the top eight bits of one output.
  Random random{seed * 2 + 1};
  std::string out(bytes, '\0');
  for (auto& c : out) c = static_cast<char>(random.next() >> 56);
  return out;
}

std::string identifier(Random& random) {
  static constexpr std::string_view kFirst =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$";
  static constexpr std::string_view kRest =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$";
  // One to three characters: a first one that is never a digit, then zero to two more.
  std::string name(1, kFirst[random.below(kFirst.size())]);
  for (std::size_t n = random.below(3); n > 0; --n) name += kRest[random.below(kRest.size())];
  return name;
}

// A chunk name: eight characters from A-Z and 0-9.
std::string chunk_id(Random& random) {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string id;
  for (int i = 0; i < 8; ++i) id += kChars[random.below(kChars.size())];
  return id;
}

}  // namespace

std::string minified_script_text(std::size_t bytes, std::uint64_t seed) {
  // Statement shapes a minifier leaves behind; A-D are local names, P properties, S strings,
  // N numbers.
  static constexpr std::array<std::string_view, 16> kShapes = {
      "function A(B,C){return B.P(C)}",
      "var A=this.P||{};",
      "if(A===null)throw new Error(S);",
      "A.prototype.P=function(B,C){var D=this.P;return D?D.call(this,B,C):void 0};",
      "const A=B?.P??C;",
      "for(let A=0;A<B.length;A++)C.P(B[A]);",
      "A.P=(B,C)=>{B.P=C,B.P(S)};",
      "class A extends B{constructor(C){super(C),this.P=C.P}P(){return this.P}}",
      "return A.P(S,N),B;",
      "A&&A.P&&A.P(B,{P:N,P:S});",
      "switch(A){case N:B=S;break;default:B=C}",
      "let A=new Map([[S,N],[S,N]]);",
      "A.P.subscribe(B=>{this.P=B,this.cd.markForCheck()});",
      "export{A as B};",
      "try{A=JSON.parse(B)}catch(C){A=null}",
      "Object.defineProperty(A,S,{get:()=>B.P,enumerable:!0});",
  };
  static constexpr std::array<std::string_view, 24> kProperties = {
      "length",        "push",         "subscribe", "pipe",    "ngOnInit", "detectChanges",
      "value",         "next",         "emit",      "map",     "filter",   "forEach",
      "createElement", "setAttribute", "classList", "add",     "remove",   "then",
      "catch",         "resolve",      "apply",     "ecoleId", "eleves",   "nativeElement"};
  static constexpr std::array<std::string_view, 8> kStrings = {
      "\"click\"",          "\"div\"",         "\"ng-star-inserted\"", "\"aria-label\"",
      "\"/api/v1/ecoles\"", "\"Chargement…\"", "\"data-id\"",          "\"transform\""};
  // The + 1 keeps seed 0 from starting at a zero state; it starts at 1 instead.
  Random random{seed * 0x9e3779b97f4a7c15ULL + 1};
  // A module's own small pool of names, used again and again as a minifier leaves them.
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back(identifier(random));
  std::string out;
  out.reserve(bytes + 256);
  // Whole statements are appended until the text reaches bytes, so it can overshoot by one
  // statement. With bytes 100 and 87 already written, one more statement may bring it to 130, and
  // resize then cuts it back to exactly 100, possibly mid-statement.
  while (out.size() < bytes) {
    for (const char c : kShapes[random.below(kShapes.size())]) {
      // Only uppercase A-D, P, S and N are placeholders; every other character, lowercase keywords
      // included, is copied as it stands.
      if (c >= 'A' && c <= 'D') {
        out += names[random.below(names.size())];
      } else if (c == 'P') {
        out += kProperties[random.below(kProperties.size())];
      } else if (c == 'S') {
        out += kStrings[random.below(kStrings.size())];
      } else if (c == 'N') {
        out += std::to_string(random.below(1000));
      } else {
        out += c;
      }
    }
  }
  out.resize(bytes);
  return out;
}

std::vector<bundle_gen::SourceFile> synthetic_web_client(const SyntheticClientSize& size) {
  // A fixed seed, so chunk names and sizes come out the same on every call.
  Random random{0x5eed};
  std::vector<bundle_gen::SourceFile> files;
  auto add = [&](std::string path, std::string content) {
    files.push_back({std::move(path), std::move(content)});
  };

  const std::string page =
      "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>VORDAN - "
      "4417</title></head><body><app-root></app-root></body></html>\n";
  add("/index.html", page);
  add("/assets/electron-splash.html", page + "<!-- splash -->");
  add("/assets/electron-splash.css", "body{background:transparent}\n");
  add("/compat/webview-trop-ancienne.html",
      page + "<style nonce=\"__MARLO_STYLE_NONCE__\">body{background:#111}</style>");
  add("/assets/legal/vordan-cluf.html", page + "<p>Contrat</p>");
  add("/assets/legal/vordan-cluf.rtf", "{\\rtf1\\ansi Contrat}");
  add("/assets/legal/vordan-cluf.txt", "Contrat\n");

  // 290 scripts: main (the largest by far), polyfills, 282 chunks, six under /assets/js/.
  std::vector<std::string> scripts = {"/main-4WPC7HCT.js", "/polyfills-NKRF4H6W.js"};
  // A drawn name already in the list is dropped and another is drawn, so exactly 282 distinct
  // chunk names are added.
  while (scripts.size() < 2 + 282) {
    std::string name = "/chunk-" + chunk_id(random) + ".js";
    if (std::find(scripts.begin(), scripts.end(), name) == scripts.end()) scripts.push_back(name);
  }
  for (const char* name : {"client-log.js", "electron-splash-particles.js", "nomodule-warning.js",
                           "particles.min.js", "startup-compat.js", "theme-init.js"}) {
    scripts.push_back(std::string("/assets/js/") + name);
  }
  // The mean is taken over the 289 scripts after main. With the default 150000 bytes it is 519,
  // and each chunk gets 103 plus 0 to 934 bytes, so 103 to 1037 in all.
  const std::size_t mean = size.scriptBytes / (scripts.size() - 1);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    // Chunk sizes spread from a fifth to twice the mean, as a bundler's output does.
    const std::size_t bytes =
        i == 0 ? size.mainScriptBytes : mean / 5 + random.below(mean * 9 / 5 + 1);
    // Seed i + 1 gives every script its own text.
    add(scripts[i], minified_script_text(bytes, i + 1));
  }

  add("/styles-O2UNXUC5.css", ".a{display:flex}.b{color:#123}\n");
  add("/3rdpartylicenses.txt", "MIT\n");
  add("/prerendered-routes.json", "{\"routes\":[]}\n");
  add("/assets/slides/slides_metadata.json", "[]\n");

  // About 90 files share imageBytes; the floor of 16 keeps a tiny budget from giving empty images.
  // With the default, 20000 / 90 gives 222 bytes each.
  const std::size_t image = std::max<std::size_t>(size.imageBytes / 90, 16);
  // ++slide runs before the step is worked out, so number gains an extra 1 whenever the new slide
  // index is a multiple of 7: slide 6 is number 10, and slide 7 is number 12.
  for (int slide = 0, number = 4; slide < 72; ++slide, number += 1 + (slide % 7 == 0)) {
    char name[64];
    std::snprintf(name, sizeof name, "/assets/slides/slide_%03d_img_%d.jpg", number, slide);
    add(name, random_bytes(image, 100 + slide));
  }
  add("/assets/icon.icns", random_bytes(image, 1));
  add("/assets/icon/favicon.ico", random_bytes(image, 2));
  add("/assets/icon/icon.ico", random_bytes(image, 3));
  add("/assets/iconr.ico", random_bytes(image, 4));
  for (const char* twin : {"1384.jpg", "4171.jpg", "8181.jpg"}) {
    // Same length and seed for all three, so their content is identical.
    add(std::string("/assets/img/") + twin, random_bytes(410, 5));
  }
  add("/assets/img/40605.jpg", random_bytes(image, 6));
  add("/assets/img/lo32 (1).jpg", random_bytes(image, 7));
  add("/assets/img/lo32.png", random_bytes(image, 8));
  add("/assets/img/armoiries-zz.jpg", random_bytes(image, 9));
  add("/assets/img/armoiries-zz.png", random_bytes(image, 10));
  add("/assets/img/drapeau-zz.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  add("/assets/img/flag-zz.jpg", random_bytes(image, 11));
  add("/assets/img/flag-zz.png", random_bytes(image, 12));
  add("/assets/shapes.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"1\"/></svg>");

  // Sorting by path makes the result independent of the order of the add calls.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  return files;
}

}  // namespace vordan::testing
