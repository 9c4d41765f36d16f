// The command channel's privileged half. It runs in a script world of its own in every frame:
// the page's script shares the document with it but none of its objects, so the channel key
// below and the built-ins that carry it stay out of the page's reach. It takes calls from the
// page half (bridge.js) as DOM events, whose details reach this world as copies, posts them to
// the "ipc" scheme with the key, and hands the answers back the same way. The engine, not
// either half, tells the runtime which frame's origin a call comes from.
(function () {
  'use strict';
  var key = '@CHANNEL_KEY@';
  var endpoint = 'ipc://localhost/invoke';
  var CALL_EVENT = 'vordan-command-call';
  var ANSWER_EVENT = 'vordan-command-answer';

  // See bridge.js for the two forms of a call and the form of an answer.
  function answer(id, code, text) {
    window.dispatchEvent(new CustomEvent(ANSWER_EVENT, { detail: id + ' ' + code + ' ' + text }));
  }

  // A call as { id, command, body }, or null when the event is none.
  function callOf(detail) {
    if (typeof detail === 'string') {
      var first = detail.indexOf(' ');
      var second = detail.indexOf(' ', first + 1);
      if (first < 1 || second < 0) return null;
      return {
        id: detail.slice(0, first),
        command: detail.slice(first + 1, second),
        body: detail.slice(second + 1),
      };
    }
    if (detail !== null && typeof detail === 'object' && typeof detail.id === 'number') {
      return {
        id: String(detail.id),
        command: detail.command,
        body: detail.body,
        arrayKey: detail.arrayKey,
        arrayLength: detail.arrayLength,
      };
    }
    return null;
  }

  // The request headers of a call, or null when its body is none this world sends. Only text
  // and bytes go out: the engine cannot read every body form a page can build (a Blob, for one),
  // and those must never reach the runtime with the key.
  function headersOf(call) {
    if (typeof call.command !== 'string') return null;
    var headers = { 'Vordan-Channel-Key': key, 'Vordan-Command': call.command };
    var body = call.body;
    if (typeof body === 'string') {
      headers['Content-Type'] = 'application/json';
      return headers;
    }
    if (!(ArrayBuffer.isView(body) || body instanceof ArrayBuffer)) return null;
    if (call.arrayKey === undefined) {
      headers['Content-Type'] = 'application/octet-stream';
      return headers;
    }
    // A byte array for one key, then the text of the other arguments.
    if (typeof call.arrayKey !== 'string' || !Number.isSafeInteger(call.arrayLength) ||
        call.arrayLength < 0 || call.arrayLength > body.byteLength) {
      return null;
    }
    headers['Content-Type'] = 'application/vnd.vordan.bytes-and-json';
    headers['Vordan-Byte-Array-Key'] = call.arrayKey;
    headers['Vordan-Byte-Array-Length'] = String(call.arrayLength);
    return headers;
  }

  function post(call) {
    var headers = headersOf(call);
    if (headers === null) {
      answer(call.id, 'f', 'command call refused: arguments are neither text nor bytes');
      return;
    }
    var sent;
    try {
      sent = fetch(endpoint, { method: 'POST', body: call.body, headers: headers });
    } catch (error) {
      sent = Promise.reject(error);
    }
    sent.then(function (response) {
      return response.text().then(function (text) {
        answer(call.id, response.ok ? '1' : '0', text);
      });
    }).catch(function (error) {
      answer(call.id, 'f', String(error));
    });
  }

  window.addEventListener(CALL_EVENT, function (event) {
    // Nothing thrown here may reach the page's error handlers.
    try {
      var call = callOf(event.detail);
      if (call !== null) post(call);
    } catch (e) {
      // A malformed event is not a call; there is no one to answer.
    }
  }, true);
})();
