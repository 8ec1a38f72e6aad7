// In a private world, out of reach of the page's Content-Security-Policy: carries each
// command to the program by a synchronous request to the bridge scheme (the argument), so
// the page waits until it is handled. The answer names the newest run of page calls that
// the command replaced; the page world hears of it before the command returns.
(function (bridgeScheme) {
  'use strict';
  document.addEventListener('zandrel-page-command', function (event) {
    var request = new XMLHttpRequest();
    request.open('GET', bridgeScheme + '://command?' + event.detail, false);
    try { request.send(); } catch (e) { return; }
    if (request.responseText) {
      document.dispatchEvent(
          new CustomEvent('zandrel-runs-withdrawn', {detail: request.responseText}));
    }
  }, true);
})
