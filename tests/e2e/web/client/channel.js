'use strict';
// The command channel scenario of the test web client: calls the channel's commands from window
// "main", then saves what came back as a JSON report through save_export_file. Printing is the
// service scenario's (services.js), so that its opener sees one print only.
(async function () {
  const invoke = window.__MARLO_INTERNALS__.invoke;
  const report = { bridge: typeof invoke };
  const record = window.e2e.recorder(report);
  await record('health_check', 'health_check');
  await record('runtime_version', 'runtime_version');
  await record('macos_running_translated', 'macos_running_translated');
  await record('get_terminal_identity', 'get_terminal_identity');
  await record('get_terminal_identity_again', 'get_terminal_identity');
  await record('local_api_token', 'local_api_token');
  await record('unknown_case', 'Health_Check');
  await record('plugin', 'plugin:window|title');
  await record('plugin_refused', 'plugin:window|close');
  await record('missing_file_name', 'save_export_file', { bytes: [1, 2] });
  await record('byte_out_of_range', 'save_export_file', { fileName: 'x.bin', bytes: [1, 256] });
  await record('raw_payload', 'save_export_file', new Uint8Array([1, 2, 3]));
  await record('empty_export', 'save_export_file', { fileName: 'vide.txt', bytes: [] });
  const text = new TextEncoder().encode('contenu é');
  await record('export', 'save_export_file', { fileName: ' a/b:c?.txt ', bytes: Array.from(text) });
  await record('export_again', 'save_export_file', { fileName: 'a_b_c_.txt', bytes: [65] });
  await record('print_title_number', 'print_html', { html: '<p>x</p>', title: 3 });

  // Byte arrays travel as bytes. Whatever is no byte array must get exactly the answer its JSON
  // text always got, so each case also goes with a prototype that keeps the bridge from
  // splitting it: the two answers must match.
  const asJsonText = (args) => Object.assign(Object.create(Object.create(null)), args);
  const holes = [1, , 2];
  const withToJson = [1, 2];
  withToJson.toJSON = () => 'texte';
  const byteArrayCases = [
    ['out_of_range', 'save_export_file', { fileName: 'r.bin', bytes: [0, 255, 256] }],
    ['negative', 'save_export_file', { fileName: 'r.bin', bytes: [-1] }],
    ['fraction', 'save_export_file', { fileName: 'r.bin', bytes: [1.5] }],
    ['not_a_number', 'save_export_file', { fileName: 'r.bin', bytes: [NaN, Infinity] }],
    ['text_elements', 'save_export_file', { fileName: 'r.bin', bytes: ['1', '2'] }],
    ['nested', 'save_export_file', { fileName: 'r.bin', bytes: [[1], 2] }],
    ['holes', 'save_export_file', { fileName: 'r.bin', bytes: holes }],
    ['to_json', 'save_export_file', { fileName: 'r.bin', bytes: withToJson }],
    ['other_typed_array', 'save_export_file', { fileName: 'r.bin', bytes: new Int8Array([1]) }],
    ['array_as_name', 'save_export_file', { fileName: [114, 46, 98], bytes: [1] }],
    ['array_as_title', 'print_html', { html: '<p>x</p>', title: [1, 2] }],
    ['array_as_url', 'open_external_url', { url: [] }],
    ['no_file_name', 'save_export_file', { bytes: [1, 2], extra: { a: [3] } }],
  ];
  for (const [name, command, args] of byteArrayCases) {
    await record('bytes_' + name, command, args);
    await record('json_' + name, command, asJsonText(args));
  }
  report.byte_array_cases = byteArrayCases.map(([name]) => name);
  await record('typed_array_export', 'save_export_file',
               { fileName: 'octets.bin', bytes: new Uint8Array([0, 10, 255]) });
  await record('odd_key_export', 'save_export_file',
               { 'clé; "\u2028%': [9], fileName: 'clé.txt', bytes: [79, 75], after: '\u00e9' });

  // The same call without the channel key, and with a wrong one.
  async function forged(key) {
    const headers = { 'Content-Type': 'application/json', 'Vordan-Command': 'health_check' };
    if (key !== null) headers['Vordan-Channel-Key'] = key;
    try {
      const response = await fetch('ipc://localhost/invoke', { method: 'POST', body: '{}', headers });
      return { status: response.status, body: await response.text() };
    } catch (error) {
      return { status: -1, body: String(error) };
    }
  }
  report.wrong_key = await forged('00000000000000000000000000000000');
  report.no_key = await forged(null);

  // A frame of another (opaque) origin gets the bridge but no command. The frame inherits the
  // page's policy, so its script carries the page's nonce.
  report.foreign_frame = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ ok: null, value: 'no answer' }), 5000);
    window.addEventListener('message', function listener(event) {
      if (event.origin !== 'null') return;
      window.removeEventListener('message', listener);
      clearTimeout(timer);
      resolve(event.data);
    });
    const frame = document.createElement('iframe');
    frame.sandbox = 'allow-scripts';
    frame.srcdoc = '<script nonce="' + window.withNonce + '">' +
        'window.__MARLO_INTERNALS__.invoke("health_check").then(' +
        '(v) => parent.postMessage({ ok: true, value: v }, "*"),' +
        '(e) => parent.postMessage({ ok: false, value: e }, "*"));<\/script>';
    document.body.appendChild(frame);
  });

  await window.e2e.save('channel-report.json', report);
})();
