// The body of the one function that runs the program's page calls, a batch at a time, in
// the page's world. calls: the JSON text of [[run, [function, text...]], ...], where run is
// 0 for a call of no run; runGuard: the name of the guard (page_world.js) that a call of a
// run asks first. A function is named by its path from the window (vudiviv.zitishow) and
// called on the object that holds it. One that throws does not stop the ones after it.
// A batch mostly calls one function: its path is split once while it stays the same, and
// a call's texts are handed on in its own array, which the call no longer needs.
var list = JSON.parse(calls);
var guard = window[runGuard];
var name = null, path = null;
for (var i = 0; i < list.length; i++) {
  try {
    var run = list[i][0], texts = list[i][1];
    if (run && typeof guard === 'function' && !guard(run)) continue;
    if (texts[0] !== name) {
      name = texts[0];
      path = name.split('.');
    }
    var owner = window, target = window;
    for (var j = 0; j < path.length; j++) {
      owner = target;
      target = target[path[j]];
    }
    texts.shift();
    target.apply(owner, texts);
  } catch (e) {}
}
