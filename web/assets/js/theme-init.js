// Chooses the colour theme before the first paint: the saved choice, else the system's.
(function () {
  var theme = null;
  try {
    theme = window.localStorage.getItem("vordan-theme");
  } catch (e) {
    theme = null;
  }
  if (theme !== "light" && theme !== "dark") {
    var dark = window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches;
    theme = dark ? "dark" : "light";
  }
  document.documentElement.setAttribute("data-theme", theme);
})();
