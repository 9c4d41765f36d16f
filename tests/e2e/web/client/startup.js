'use strict';
// The start-up scenario of the test web client: a command call made as soon as the page runs,
// which may be while the program still awaits its local API server; notes when it was made and
// when it was answered, and saves that as a report through save_export_file.
(async function () {
  const report = { calledAt: Date.now() };
  try {
    report.value = await window.__MARLO_INTERNALS__.invoke('health_check');
  } catch (error) {
    report.error = String(error);
  }
  report.answeredAt = Date.now();
  await window.e2e.save('startup-report.json', report);
})();
