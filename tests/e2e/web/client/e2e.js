'use strict';
// What the scenarios of the test web client share: noting the outcome of each command call in a
// report, and saving the report through save_export_file for the test to read from Downloads.
window.e2e = Object.freeze({
  // A function (name, command, args) that stores { ok, value } under report[name].
  recorder(report) {
    const invoke = window.__MARLO_INTERNALS__.invoke;
    return async function (name, command, args) {
      try {
        report[name] = { ok: true, value: await invoke(command, args) };
      } catch (error) {
        report[name] = { ok: false, value: error };
      }
    };
  },
  async save(fileName, report) {
    const bytes = Array.from(new TextEncoder().encode(JSON.stringify(report)));
    try {
      await window.__MARLO_INTERNALS__.invoke('save_export_file', { fileName, bytes });
    } catch (error) {
      console.error(fileName + ' not saved: ' + error);
    }
  },
});
