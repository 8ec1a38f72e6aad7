// In the page's world, at the start of every frame: defines the commands the program takes
// (the names, comma separated, come as the first argument), which turn their arguments into
// texts (anything but a string is empty text) and hand them over by a synchronous DOM event.
// Defines the guard (named by the second argument) that the program's calls of a run ask
// first: false once a command has replaced that run, for calls that were already on their
// way when it did.
(function (registeredFunctions, runGuard) {
  'use strict';
  var withdrawnUpTo = 0;
  document.addEventListener('zandrel-runs-withdrawn', function (event) {
    withdrawnUpTo = Math.max(withdrawnUpTo, Number(event.detail) || 0);
  }, true);
  Object.defineProperty(window, runGuard, {
    value: function (run) { return run > withdrawnUpTo; }
  });
  var wellFormed = function (text) {
    return typeof text.toWellFormed === 'function' ? text.toWellFormed() : text;
  };
  // A lone U+DC80-U+DCFF stands for a byte of a file name that is not UTF-8 (the page got
  // it that way): it goes back as that byte.
  var encode = function (text) {
    var out = '', start = 0;
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.length) {
        var next = text.charCodeAt(i + 1);
        if (next >= 0xDC00 && next <= 0xDFFF) { i++; continue; }
      }
      if (c >= 0xDC80 && c <= 0xDCFF) {
        out += encodeURIComponent(wellFormed(text.slice(start, i))) + '%' +
            (c - 0xDC00).toString(16).toUpperCase();
        start = i + 1;
      }
    }
    return out + encodeURIComponent(wellFormed(text.slice(start)));
  };
  var define = function (name) {
    var handler = function () {
      var parts = ['f=' + encode(name)];
      for (var i = 0; i < arguments.length; i++) {
        parts.push('a=' + encode(typeof arguments[i] === 'string' ? arguments[i] : ''));
      }
      document.dispatchEvent(new CustomEvent('zandrel-page-command', {detail: parts.join('&')}));
      return '';
    };
    Object.defineProperty(window, name, {value: handler, writable: true, configurable: true});
  };
  registeredFunctions.split(',').forEach(function (name) {
    name = name.trim();
    if (name) define(name);
  });
})
