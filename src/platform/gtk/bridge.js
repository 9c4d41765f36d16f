// The command channel's page side, injected at document start into every frame. The channel key
// stays inside this closure; the engine, not the page, tells the runtime the caller's origin.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__MARLO_INTERNALS__')) return;
  var key = '@CHANNEL_KEY@';
  var endpoint = 'ipc://localhost/invoke';
  var fetchOriginal = window.fetch.bind(window);

  function isBytes(args) {
    return args instanceof ArrayBuffer || ArrayBuffer.isView(args);
  }

  function decode(text) {
    if (text.length === 0) return null;
    try {
      return JSON.parse(text);
    } catch (e) {
      return text;
    }
  }

  function invoke(command, args) {
    var raw = isBytes(args);
    var body;
    var name;
    try {
      body = raw ? args : JSON.stringify(args === undefined ? {} : args);
      // The name travels percent-encoded in a header, so that no URL rule can change it.
      name = encodeURIComponent(String(command));
    } catch (e) {
      return Promise.reject(String(e));
    }
    return fetchOriginal(endpoint, {
      method: 'POST',
      body: body,
      headers: {
        'Content-Type': raw ? 'application/octet-stream' : 'application/json',
        'Vordan-Channel-Key': key,
        'Vordan-Command': name,
      },
    }).then(function (response) {
      return response.text().then(function (text) {
        var value = decode(text);
        if (response.ok) return value;
        throw value;
      });
    }, function (error) {
      throw String(error);
    });
  }

  Object.defineProperty(window, '__MARLO_INTERNALS__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
