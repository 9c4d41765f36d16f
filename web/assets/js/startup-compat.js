// Start-up guard: a web view too old for the client gets the compatibility page instead of a
// blank window. Written for old engines on purpose (no arrow functions, no let/const).
(function () {
  var ok =
    typeof window.Promise === "function" &&
    typeof window.fetch === "function" &&
    typeof window.Map === "function" &&
    "noModule" in document.createElement("script") &&
    !!(window.CSS && window.CSS.supports && window.CSS.supports("--a", "0"));
  if (!ok) {
    window.location.replace("compat/webview-trop-ancienne.html");
  }
})();
