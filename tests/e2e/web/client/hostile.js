'use strict';
// A hostile page, served from the application's origin and from a loopback origin: runs the
// whole attack from its window and says what came of it, to its parent when framed, else to the
// loopback server (a foreign page in "main" can save nothing through the commands).
(async function () {
  let report;
  try {
    report = await window.attack.run();
  } catch (error) {
    report = { error: String(error && error.stack ? error.stack : error) };
  }
  if (window.top === window) {
    await window.attack.send('hostile-top.json', report);
  } else {
    parent.postMessage({ hostile: report }, '*');
  }
})();
