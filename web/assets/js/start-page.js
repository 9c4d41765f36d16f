// Start page: shows what the runtime answers. Every native call goes through the bridge the
// runtime injects; without it (page opened elsewhere) the page says so and stays usable.

const LOCAL_API = "http://127.0.0.1:3741";
const CALL_TIMEOUT_MS = 5000;
const FONT_STYLESHEET =
  "https://fonts.googleapis.com/css2?family=Inter:wght@300;400;500&display=swap";

function bridge() {
  const internals = window.__MARLO_INTERNALS__;
  return internals && typeof internals.invoke === "function" ? internals : null;
}

function withTimeout(promise, ms) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("délai dépassé")), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

async function invoke(command, args) {
  const native = bridge();
  if (!native) throw new Error("pont natif indisponible");
  return withTimeout(Promise.resolve(native.invoke(command, args || {})), CALL_TIMEOUT_MS);
}

function field(name) {
  return document.querySelector(`[data-field="${name}"]`);
}

function show(name, text) {
  const element = field(name);
  if (element) element.textContent = text;
}

function setState(card, state) {
  const dot = document.querySelector(`#${card} .dot`);
  if (dot) dot.dataset.state = state;
}

function describeError(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return "erreur inconnue";
}

async function loadHealth() {
  try {
    const answer = await invoke("health_check");
    const ok = answer === "ok";
    show("health", ok ? "Opérationnel" : `Réponse inattendue : ${answer}`);
    setState("card-health", ok ? "ok" : "warn");
  } catch (error) {
    show("health", `Indisponible (${describeError(error)})`);
    setState("card-health", "error");
  }
}

async function loadVersion() {
  try {
    show("version", String(await invoke("runtime_version")));
  } catch (error) {
    show("version", "Indisponible");
  }
}

async function loadTerminal() {
  const keys = ["terminalId", "terminalLabel", "hostname", "platform", "terminalType"];
  try {
    const identity = await invoke("get_terminal_identity");
    for (const key of keys) show(key, identity && identity[key] ? String(identity[key]) : "—");
  } catch (error) {
    for (const key of keys) show(key, "Indisponible");
  }
}

async function probeLocalApi() {
  const url = `${LOCAL_API}/health`;
  try {
    const response = await withTimeout(fetch(url, { cache: "no-store" }), CALL_TIMEOUT_MS);
    return response.ok ? "Répond" : `Répond avec le statut ${response.status}`;
  } catch (error) {
    // Without CORS headers the answer cannot be read, but an opaque one still proves the server
    // is there.
    await withTimeout(fetch(url, { cache: "no-store", mode: "no-cors" }), CALL_TIMEOUT_MS);
    return "Répond";
  }
}

async function loadLocalApi() {
  try {
    show("apiStatus", await probeLocalApi());
    setState("card-api", "ok");
  } catch (error) {
    show("apiStatus", "Injoignable");
    setState("card-api", "error");
  }
  try {
    const token = await invoke("local_api_token");
    show("apiToken", token ? "Présent" : "Absent");
  } catch (error) {
    show("apiToken", "Indisponible");
  }
}

function refresh() {
  document.getElementById("bridge-notice").hidden = bridge() !== null;
  for (const name of ["health", "apiStatus"]) show(name, "Vérification…");
  setState("card-health", "pending");
  setState("card-api", "pending");
  return Promise.all([loadHealth(), loadVersion(), loadTerminal(), loadLocalApi()]);
}

// The web font is optional: loaded without blocking the first paint, and the page keeps its
// system fonts when the service cannot be reached.
function loadWebFont() {
  const link = document.createElement("link");
  link.rel = "stylesheet";
  link.href = FONT_STYLESHEET;
  document.head.appendChild(link);
}

loadWebFont();
document.getElementById("refresh").addEventListener("click", () => {
  refresh();
});
refresh();
