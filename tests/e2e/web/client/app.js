'use strict';
// The window and asset scenario of the test web client: fetches through the asset scheme, reads
// what the splash page left behind, and saves a JSON report through save_export_file.
(async function () {
  const report = {
    location: location.href,
    withNonce: typeof window.withNonce === 'string' && window.withNonce.length > 0,
    withoutNonce: window.withoutNonce === true,
    byDigest: window.byDigest === true,
    moduleRan: window.moduleRan === true,
  };
  async function get(path) {
    try {
      const response = await fetch(path);
      const text = await response.text();
      return {
        status: response.status,
        type: response.headers.get('Content-Type'),
        csp: response.headers.get('Content-Security-Policy'),
        index: text.includes('E2E-INDEX-PAGE'),
        text: text.slice(0, 120),
      };
    } catch (error) {
      return { error: String(error) };
    }
  }
  report.index = await get('/index.html');
  report.route = await get('/eleves/classe/12');
  report.script = await get('/app.js?v=3#x');
  report.blank = await get('/assets/img/lo32%20(1).txt');
  report.semicolon = await get('/assets/img/lo32;v=2.txt');
  report.dotdot = await get('/%2e%2e/%2e%2e/etc/passwd');
  report.invalid_utf8 = await get('/%ff%fe%fd');
  report.long = await get('/' + 'a'.repeat(100000));
  report.splash_page = await get('/assets/electron-splash.html');

  // The splash window shares this origin's storage; wait a while for its note.
  for (let i = 0; i < 100 && !localStorage.getItem('e2e-splash'); ++i) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  report.splash = JSON.parse(localStorage.getItem('e2e-splash') || 'null');
  for (let i = 0; i < 100 && !localStorage.getItem('e2e-splash-commands'); ++i) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  report.splash_commands = JSON.parse(localStorage.getItem('e2e-splash-commands') || 'null');

  // A page of another origin (a loopback server the test runs) in a frame calls a command.
  report.foreign_frame = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), 10000);
    window.addEventListener('message', (e) => {
      if (e.origin !== 'http://127.0.0.1:3741') return;
      clearTimeout(timer);
      resolve(e.data);
    });
    const frame = document.createElement('iframe');
    frame.src = 'http://127.0.0.1:3741/frame.html';
    document.body.appendChild(frame);
  });
  report.violations = window.violations;

  await window.e2e.save('asset-report.json', report);
})();
