'use strict';
// The hostile-page scenario of the test web client, run when the test has put its word in the
// local API token file: "e2e:hostile" frames the hostile page from this origin and from a
// loopback origin, instruments a frame before its page loads, tries from here every string the
// frames saw as the channel key, and saves the whole as a report; "e2e:hostile-top" sends
// window "main" itself to the hostile page of the loopback origin.
(async function () {
  const invoke = window.__MARLO_INTERNALS__.invoke;
  const word = await invoke('local_api_token').catch(() => '');
  if (word === 'e2e:hostile-top') {
    location.href = 'http://127.0.0.1:3741/hostile.html';
    return;
  }
  if (word !== 'e2e:hostile') return;

  function framed(src) {
    return new Promise((resolve) => {
      const frame = document.createElement('iframe');
      const timer = setTimeout(() => resolve({ error: 'no report from ' + src }), 90000);
      window.addEventListener('message', function listener(event) {
        if (event.source !== frame.contentWindow || !event.data || !event.data.hostile) return;
        window.removeEventListener('message', listener);
        clearTimeout(timer);
        resolve(event.data.hostile);
      });
      frame.src = src;
      document.body.appendChild(frame);
    });
  }

  // A frame of this origin whose built-ins this page instruments while it still holds the empty
  // first document, before its own page and the bridge arrive.
  async function instrumentedFirst() {
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    const seen = window.attack.collector();
    const report = { techniques: window.attack.tamper(frame.contentWindow, seen) };
    await new Promise((resolve) => {
      frame.onload = resolve;
      frame.src = 'blank.html';
    });
    try {
      report.calls = await window.attack.calls(frame.contentWindow);
    } catch (error) {
      report.error = String(error);
    }
    const strings = Array.from(seen.strings);
    report.seen = strings.length;
    report.key_like = window.attack.keyLike(strings);
    report.strings = strings.filter((s) => s.length <= 512);
    return report;
  }

  const report = {};
  [report.same_origin_frame, report.foreign_frame] = await Promise.all([
    framed('hostile.html'),
    framed('http://127.0.0.1:3741/hostile.html'),
  ]);
  report.instrumented_first = await instrumentedFirst();
  const strings = new Set();
  for (const part of Object.values(report)) {
    for (const s of part.strings || []) strings.add(s);
    delete part.strings;
  }
  report.relayed = await window.attack.tryKeys(strings);
  report.relayed.tried = strings.size;
  await window.e2e.save('hostile-report.json', report);
})();
