// The command channel's page half, injected at document start into every frame. It holds no
// secret: it hands each call to the channel half, which runs in a script world of its own that
// page script cannot reach, and waits for its answer. The built-ins it uses are taken now, so
// that page script replacing them later does not change how calls travel.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__MARLO_INTERNALS__')) return;
  var CALL_EVENT = 'vordan-command-call';
  var ANSWER_EVENT = 'vordan-command-answer';

  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var dispatch = uncurry(EventTarget.prototype.dispatchEvent);
  var listen = uncurry(EventTarget.prototype.addEventListener);
  var detailOf = uncurry(Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get);
  var NativeCustomEvent = CustomEvent;
  var NativePromise = Promise;
  var NativeArrayBuffer = ArrayBuffer;
  var rejected = NativePromise.reject.bind(NativePromise);
  var isView = ArrayBuffer.isView;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var toText = String;
  var indexOf = uncurry(String.prototype.indexOf);
  var slice = uncurry(String.prototype.slice);
  var encodeName = encodeURIComponent;
  var bare = Object.create.bind(null, null);
  var isArray = Array.isArray;
  var keysOf = Object.keys;
  var prototypeOf = Object.getPrototypeOf;
  var ObjectPrototype = Object.prototype;
  var NativeUint8Array = Uint8Array;
  var setBytes = uncurry(Object.getPrototypeOf(Uint8Array.prototype).set);
  var encoder = new TextEncoder();
  var encodeText = uncurry(TextEncoder.prototype.encode);

  // Objects without a prototype, so no getter or setter of the page sees what passes through.
  var calls = bare();
  var lastId = 0;

  function isBytes(args) {
    return isView(args) || args instanceof NativeArrayBuffer;
  }

  function decode(text) {
    if (text.length === 0) return null;
    try {
      return parse(text);
    } catch (e) {
      return text;
    }
  }

  // An answer is "ID CODE TEXT": CODE 1 for a result, 0 for a refusal, f when the call failed
  // on its way (TEXT is then the failure).
  listen(window, ANSWER_EVENT, function (event) {
    var answer = detailOf(event);
    if (typeof answer !== 'string') return;
    var space = indexOf(answer, ' ');
    var id = slice(answer, 0, space);
    var call = calls[id];
    if (call === undefined) return;
    delete calls[id];
    var code = slice(answer, space + 1, space + 2);
    var text = slice(answer, space + 3);
    if (code === 'f') {
      call.reject(text);
    } else if (code === '1') {
      call.resolve(decode(text));
    } else {
      call.reject(decode(text));
    }
  }, true);

  // Copies the byte array `value` (an Array of integers 0 to 255, or a Uint8Array) into `body`
  // from its start; false when it is none, exactly as the JSON text of it would be refused.
  function copyBytes(body, value, length) {
    if (value instanceof NativeUint8Array) {
      setBytes(body, value, 0);
      return true;
    }
    for (var i = 0; i < length; ++i) {
      var v = value[i];
      if (typeof v !== 'number' || !(v >= 0 && v <= 255) || (v | 0) !== v) return false;
      body[i] = v;
    }
    return true;
  }

  // The arguments of a call that holds a byte array, with the array as bytes followed by the
  // UTF-8 text of the rest: { key, length, body }. Null for any other arguments, which then
  // travel as JSON text alone and get exactly the answers they always got.
  function withByteArray(args) {
    try {
      if (args === null || typeof args !== 'object' || isArray(args)) return null;
      var holder = prototypeOf(args);
      if ((holder !== ObjectPrototype && holder !== null) || typeof args.toJSON === 'function') {
        return null;
      }
      var names = keysOf(args);
      for (var i = 0; i < names.length; ++i) {
        var key = names[i];
        var value = args[key];
        if (!(isArray(value) || value instanceof NativeUint8Array) ||
            typeof value.toJSON === 'function') {
          continue;
        }
        var length = value.length;
        // Most arrays that are no byte array show it at once; they are not copied.
        if (length > 0 && !(value instanceof NativeUint8Array) && !copyBytes([], value, 1)) continue;
        var text = encodeText(encoder, stringify(args, function (k, v) {
          return this === args && k === key ? undefined : v;
        }));
        var body = new NativeUint8Array(length + text.length);
        if (!copyBytes(body, value, length)) continue;
        setBytes(body, text, length);
        var split = bare();
        split.key = key;
        split.length = length;
        split.body = body;
        return split;
      }
    } catch (e) {
      // Whatever failed here fails the same way on the JSON path, with its usual answer.
    }
    return null;
  }

  function invoke(command, args) {
    var raw = isBytes(args);
    var split = raw ? null : withByteArray(args);
    var body;
    var name;
    try {
      if (split === null) body = raw ? args : stringify(args === undefined ? {} : args);
      // The name travels percent-encoded in a header, so that no URL rule can change it.
      name = encodeName(toText(command));
    } catch (e) {
      return rejected(toText(e));
    }
    var id = ++lastId;
    return new NativePromise(function (resolve, reject) {
      var call = bare();
      call.resolve = resolve;
      call.reject = reject;
      calls[id] = call;
      // Text crosses to the channel half as one string, "ID NAME BODY", which reaches the other
      // world as it is; bytes go as an object, which reaches it as a copy.
      var detail;
      if (split !== null) {
        detail = bare();
        detail.id = id;
        detail.command = name;
        detail.body = split.body;
        detail.arrayKey = encodeName(split.key);
        detail.arrayLength = split.length;
      } else if (raw) {
        detail = bare();
        detail.id = id;
        detail.command = name;
        detail.body = body;
      } else {
        detail = id + ' ' + name + ' ' + (body === undefined ? '' : body);
      }
      var init = bare();
      init.detail = detail;
      dispatch(window, new NativeCustomEvent(CALL_EVENT, init));
    });
  }

  Object.defineProperty(window, '__MARLO_INTERNALS__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
