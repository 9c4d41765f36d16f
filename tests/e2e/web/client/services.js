'use strict';
// The service command scenario of the test web client: prints a document, opens links, shows a
// notification and turns start at logon on and off through the bridge from window "main", then
// saves what came back as a JSON report through save_export_file.
(async function () {
  const report = {};
  const record = window.e2e.recorder(report);
  await record('print', 'print_html', {
    html: '<html><body><p>Bulletin</p></body><p>fin</p></BODY></html>',
    title: 'Bulletin 3e A / 2024'
  });
  await record('open_url', 'open_external_url', { url: '  HTTPS://exemple.org/a b  ' });
  await record('open_refused', 'open_external_url', { url: 'javascript:alert(1)' });
  await record('notify', 'show_desktop_notification', {
    title: 'Nouvelle école <b>&amp;</b>',
    body: 'Moyenne < 10 & absences > 3 — <b>voir</b> la fiche &lt;'
  });
  await record('autostart_enable', 'autostart_enable');
  await record('autostart_enabled', 'autostart_enabled');
  await record('autostart_disable', 'autostart_disable');
  await record('autostart_enabled_after', 'autostart_enabled');
  await record('set_focus', 'plugin:window|set_focus');
  await record('app_version', 'plugin:app|version');
  await record('log_refused', 'plugin:log|log');
  await record('app_hide_refused', 'plugin:app|app_hide');
  await window.e2e.save('services-report.json', report);
})();
