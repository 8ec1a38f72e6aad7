/* Zandrel 字库: the font-management page. The program reports each font file by
   vudiviv.zitishow(name, path); the page lists them, previews each in its own face and
   deletes one on a confirmed click. Loaded after site.js, whose bridge it uses. */
(function (site) {
  'use strict';

  var previewable = /\.(ttf|otf|ttc|otc|woff2?)$/i;
  // Rows drawn beyond each edge of the window, so that a short scroll finds them there.
  var rowOverscan = 8;
  // The height of a row (site.css) until one has been laid out.
  var guessedRowHeight = 67;
  // Preview faces kept at most: a face holds its whole font file, and a long scroll would
  // otherwise keep one for every row it passed.
  var facesKept = 96;
  // Said while a deletion waits for its confirmation, which stays until the user answers.
  var confirmHint = '再次点击“确认删除”删除此文件；按 Esc 或点击别处取消';
  // Said in place of the delete button of a file the program may not delete, and why.
  var protectedLabel = '需管理员权限';
  var protectedHint = '系统字体：当前用户没有删除它的权限';
  // Paths asked about at once: the server takes requests of up to 64 KiB.
  var rightsAtOnce = 200;

  var list = document.querySelector('[data-rows]');
  var status = document.querySelector('[data-row-status]');
  var countElement = document.querySelector('[data-row-count]');
  var totalElement = document.querySelector('[data-row-total]');
  var filter = document.querySelector('[data-row-filter]');
  var elevate = document.querySelector('[data-elevate]');
  var leftOutNote = document.querySelector('[data-left-out]');
  var tabs = site.all('[data-category]');
  if (!site.inProgram()) {
    site.all('[data-program-only]').forEach(function (element) {
      element.hidden = false;
    });
    tabs.concat([filter]).forEach(function (element) {
      element.disabled = true;
    });
    return;
  }

  // The list keeps a record per file and draws only the rows in and near the window, in a
  // fixed set of row elements that take the records scrolled to: "all" lists every system
  // font, and a document with a row per file takes seconds to lay out and its memory. Rows
  // are of one height (site.css), so spacing stands in for the rows not drawn. All state of
  // a file (its preview, a deletion asked or done) lives in its record, never in a row.
  var records = [];        // every file reported, in the order of arrival
  var deletedCount = 0;    // of records, those deleted: the count leaves them out
  var shown = records;     // those that pass the filter; records itself when there is none
  var deletedShown = 0;    // of shown, those deleted, while a filter is typed
  var filterText = '';
  var byPath = new Map();
  var byToken = new Map();
  var rows = [];           // row elements; rows[i] shows shown[first + i]
  var first = 0;
  var rowHeight = 0;
  var frame = 0;
  var faceNumber = 0;
  var tokens = 0;
  var quietTimer = 0;
  var armedRecord = null;  // the one file whose deletion waits for a second click
  var category = '';       // the tab whose list is asked for
  var leftOut = 0;         // files of the list that are not shown (see listWhenAllowed)

  // A record holds its texts alone; its state starts as the prototype's and is written
  // onto it only when it changes, so the list costs little more than its texts. The
  // lower-cased forms are made by the first filter that looks at the record: a list that is
  // never filtered makes none (a text already in lower case is its own, not a copy).
  function FontRecord(name, path) {
    this.name = name;
    this.path = path;
  }
  FontRecord.prototype.lowerName = null;
  FontRecord.prototype.lowerPath = null;
  FontRecord.prototype.face = null;
  FontRecord.prototype.previewQueued = false;  // waiting for its turn, or loading
  FontRecord.prototype.previewFailed = false;
  FontRecord.prototype.armed = false;
  FontRecord.prototype.deleting = false;
  FontRecord.prototype.deleted = false;
  FontRecord.prototype.gone = false;
  FontRecord.prototype.result = '';
  FontRecord.prototype.deletable = null;  // null until the server has said

  function makeRow() {
    var row = document.createElement('li');
    row.className = 'font-row';
    var preview = document.createElement('div');
    var info = document.createElement('div');
    info.className = 'font-row__info';
    var name = document.createElement('div');
    // Before the path, which it takes the place of while it has something to say.
    var result = document.createElement('div');
    result.className = 'font-row__result';
    var path = document.createElement('div');
    path.className = 'font-row__path';
    info.appendChild(name);
    info.appendChild(result);
    info.appendChild(path);
    var remove = document.createElement('button');
    remove.type = 'button';
    row.appendChild(preview);
    row.appendChild(info);
    row.appendChild(remove);
    row.zandrelParts = { preview: preview, name: name, result: result, path: path,
                         remove: remove };
    row.zandrelRecord = null;
    return row;
  }

  // Shows a record in a row; what the row showed before is all overwritten.
  function bind(row, record) {
    var parts = row.zandrelParts;
    row.zandrelRecord = record;
    row.className = record.deleted ? 'font-row is-deleted' : 'font-row';

    var preview = parts.preview;
    preview.className = 'font-row__preview';
    preview.style.fontFamily = '';
    if (!previewable.test(record.path)) {
      preview.textContent = '—';
      preview.classList.add('is-unavailable');
    } else if (record.previewFailed) {
      preview.textContent = '无法预览';
      preview.classList.add('is-unavailable');
    } else {
      preview.textContent = '永 Aa';
      if (record.face) {
        preview.style.fontFamily = '"' + record.face.family + '", sans-serif';
      }
    }

    var unnamed = record.name === '';
    parts.name.className = unnamed ? 'font-row__name is-unnamed' : 'font-row__name';
    parts.name.textContent = unnamed ? '未能读取字体名称' : record.name;
    parts.name.title = parts.name.textContent;
    parts.path.textContent = record.path;
    parts.path.title = record.path;
    parts.result.textContent = record.armed ? confirmHint : record.result;

    var remove = parts.remove;
    var protectedFile = record.deletable === false;
    remove.className = record.armed ? 'button button--danger'
      : protectedFile ? 'button font-row__protected' : 'button';
    remove.disabled = record.deleted || record.deleting || protectedFile;
    remove.title = protectedFile ? protectedHint : '';
    remove.textContent = record.deleted ? '已删除' : record.deleting ? '正在删除'
      : protectedFile ? protectedLabel : record.armed ? '确认删除' : '删除';
  }

  function rowOf(record) {
    for (var i = 0; i < rows.length; i++) {
      if (rows[i].zandrelRecord === record) {
        return rows[i];
      }
    }
    return null;
  }

  function showRecord(record) {
    var row = rowOf(record);
    if (row) {
      bind(row, record);
    }
  }

  // Previews load one after another, only for rows in sight: each font is read on the
  // page's thread, and a window's worth at once would keep it from drawing the list
  // meanwhile. At most facesKept faces live; the one unused longest goes first.
  var previewQueue = [];
  var previewLoading = false;
  var faces = [];          // records with a face, the one used longest ago first

  function inSight(record) {
    var row = rowOf(record);
    if (!row) {
      return false;
    }
    var box = row.getBoundingClientRect();
    return box.top < window.innerHeight && box.bottom > 0;
  }

  function askPreviews() {
    for (var i = 0; i < rows.length; i++) {
      var record = rows[i].zandrelRecord;
      if (record.face) {
        faces.splice(faces.indexOf(record), 1);
        faces.push(record);
      } else if (!record.previewFailed && !record.previewQueued &&
                 previewable.test(record.path) && inSight(record)) {
        record.previewQueued = true;
        previewQueue.push(record);
      }
    }
    loadNextPreview();
  }

  function dropFace(record) {
    document.fonts.delete(record.face);
    record.face = null;
  }

  function loadNextPreview() {
    if (previewLoading) {
      return;
    }
    // A row scrolled away before its turn is asked for again when it is seen again.
    var record;
    while ((record = previewQueue.shift())) {
      if (!record.gone && inSight(record)) {
        break;
      }
      record.previewQueued = false;
    }
    if (!record) {
      return;
    }
    var face = new FontFace('zandrel-row-' + (++faceNumber),
      'url("/bendi/yulan?lujing=' + encodeURIComponent(record.path) + '")');
    document.fonts.add(face);
    previewLoading = true;
    face.load().then(function () {
      if (record.gone) {
        document.fonts.delete(face);
        return;
      }
      record.face = face;
      faces.push(record);
      while (faces.length > facesKept) {
        dropFace(faces.shift());
      }
    }, function () {
      document.fonts.delete(face);
      record.previewFailed = true;
    }).then(function () {
      record.previewQueued = false;
      showRecord(record);
      previewLoading = false;
      loadNextPreview();
    });
  }

  // The count's one text node is rewritten in place: setting textContent would make a new
  // node for every file reported, garbage the page's heap holds until a full collection.
  // Under a filter the count is that of the matches, beside all: "12 / 3000 个文件".
  var countText = countElement.firstChild || countElement.appendChild(document.createTextNode(''));
  var totalText = totalElement.appendChild(document.createTextNode(''));
  function showCount() {
    var all = records.length - deletedCount;
    var filtered = shown !== records;
    countText.data = String(filtered ? shown.length - deletedShown : all);
    if (filtered) {
      totalText.data = ' / ' + all;
    }
    if (totalElement.hidden === filtered) {
      totalElement.hidden = !filtered;
    }
  }

  // A filter is typed on one line, so it matches a name or a path, never across the two.
  function matchesFilter(record) {
    if (filterText === '') {
      return true;
    }
    if (record.lowerName === null) {
      record.lowerName = record.name.toLowerCase();
      record.lowerPath = record.path.toLowerCase();
    }
    return record.lowerName.indexOf(filterText) >= 0 ||
      record.lowerPath.indexOf(filterText) >= 0;
  }

  function heightOfRow() {
    if (!rowHeight && rows.length > 0 && rows[0].parentNode) {
      rowHeight = rows[0].getBoundingClientRect().height;
    }
    return rowHeight || guessedRowHeight;
  }

  // How many rows are drawn at most: the window's worth and the overscan on both sides.
  function rowsDrawn() {
    return Math.ceil(window.innerHeight / heightOfRow()) + 2 * rowOverscan;
  }

  // Draws the rows that lie in and near the window into the row elements there are, making
  // more only when the window has grown.
  function draw() {
    var height = heightOfRow();
    var top = list.getBoundingClientRect().top;
    var start = Math.floor(Math.max(0, -top) / height) - rowOverscan;
    start = Math.max(0, Math.min(start, shown.length));
    var end = Math.min(shown.length, start + rowsDrawn());
    var count = end - start;
    while (rows.length < count) {
      var row = makeRow();
      rows.push(row);
      list.appendChild(row);
    }
    while (rows.length > count) {
      list.removeChild(rows.pop());
    }
    // The keyboard's focus stays with its file, not with the row element that showed it.
    var focusedRow = document.activeElement && document.activeElement.closest &&
      document.activeElement.closest('.font-row');
    var focused = focusedRow && focusedRow.parentNode === list ? focusedRow.zandrelRecord : null;
    first = start;
    for (var i = 0; i < count; i++) {
      if (rows[i].zandrelRecord !== shown[start + i]) {
        bind(rows[i], shown[start + i]);
      }
    }
    var focusRow = focused && rowOf(focused);
    if (focusRow && focusRow !== focusedRow) {
      focusRow.zandrelParts.remove.focus({ preventScroll: true });
    }
    list.style.paddingTop = start * height + 'px';
    list.style.paddingBottom = (shown.length - end) * height + 'px';
    askPreviews();
  }

  function drawSoon() {
    if (!frame) {
      frame = window.requestAnimationFrame(function () {
        frame = 0;
        draw();
      });
    }
  }

  /* ---- Whether the program may delete a file: asked of the server, which runs as the
     program's user, in batches as the files are reported. A file it may not delete (the
     system's, for a user who is not root) shows why instead of a delete button; a file whose
     name cannot be read and that may not be deleted is nothing the user can act on and is
     left out of the list (the page says how many). ---- */

  var rightsQueue = [];
  var rightsAsking = false;
  // A name that is not UTF-8 reaches the page with lone surrogates, which a request body
  // cannot carry: such a file keeps its button, and the deletion's answer says how it went.
  var strayBytes = /[\uDC80-\uDCFF]/;

  function askRights(record) {
    rightsQueue.push(record);
    nextRights();
  }

  function nextRights() {
    if (rightsAsking || rightsQueue.length === 0) {
      return;
    }
    var batch = rightsQueue.splice(0, rightsAtOnce);
    rightsAsking = true;
    fetch('/bendi/kesanchu', {
      method: 'POST', credentials: 'same-origin',
      body: batch.map(function (record) { return record.path; }).join('\u0000')
    }).then(function (response) {
      return response.ok ? response.json() : { deletable: [] };
    }).catch(function () {
      return { deletable: [] };
    }).then(function (answer) {
      batch.forEach(function (record, index) {
        // Not known: the button stays, as the deletion's answer will tell.
        settleRights(record, answer.deletable[index] !== false);
      });
      rightsAsking = false;
      nextRights();
    });
  }

  function settleRights(record, deletable) {
    if (byPath.get(record.path) !== record) {
      return;  // of a list left since
    }
    record.deletable = deletable;
    if (record.name === '') {
      if (deletable) {
        listRecord(record);
      } else {
        leftOut += 1;
        leftOutNote.textContent = leftOut + ' 个无法读取字体名称、且无权删除的文件未列出';
        leftOutNote.hidden = false;
      }
      return;
    }
    if (!deletable && elevate.hidden) {
      elevate.hidden = false;
    }
    showRecord(record);
  }

  function addRow(name, path) {
    if (byPath.has(path)) {
      return;
    }
    var record = new FontRecord(name, path);
    byPath.set(path, record);
    if (strayBytes.test(path)) {
      record.deletable = true;
    } else {
      askRights(record);
    }
    // A file without a face name waits for the answer: it is listed only if it can go.
    if (name === '' && record.deletable !== true) {
      return;
    }
    listRecord(record);
  }

  function listRecord(record) {
    records.push(record);
    if (status.textContent !== '') {
      status.textContent = '';
    }
    var passes = shown === records || matchesFilter(record);
    if (passes && shown !== records) {
      shown.push(record);
    }
    showCount();
    if (!passes) {
      return;
    }
    // The first window's worth is drawn at once; rows beyond it, the spacing and the
    // previews wait for the next frame.
    if (first === 0 && rows.length === shown.length - 1 && rows.length < rowsDrawn()) {
      var row = makeRow();
      rows.push(row);
      list.appendChild(row);
      bind(row, record);
    }
    drawSoon();
  }

  site.listen('fontFound', addRow);
  site.listen('deleted', function (result, token) {
    var record = byToken.get(token);
    if (!record) {
      return;
    }
    byToken.delete(token);
    record.deleting = false;
    if (result === '1') {
      record.deleted = true;
      deletedCount += 1;
      if (shown !== records && matchesFilter(record)) {
        deletedShown += 1;
      }
      showCount();
      site.toast('字体文件已删除');
    } else {
      record.result = '删除失败：文件可能正在使用、没有权限，或不在可管理的文件夹中';
    }
    showRecord(record);
  });

  function disarm() {
    var record = armedRecord;
    armedRecord = null;
    if (record) {
      record.armed = false;
      showRecord(record);
    }
  }

  // The record whose delete button an event reached, if any.
  function recordOfButton(event) {
    var remove = event.target.closest && event.target.closest('button');
    var row = remove && remove.parentNode;
    return row && row.parentNode === list ? row.zandrelRecord : null;
  }

  // A confirmation is never taken back behind the user's back: only a click elsewhere or
  // Escape cancels it.
  document.addEventListener('click', function (event) {
    if (armedRecord && recordOfButton(event) !== armedRecord) {
      disarm();
    }
  }, true);
  document.addEventListener('keydown', function (event) {
    if (event.key === 'Escape') {
      disarm();
    }
  });

  // One handler for every row's button: the row tells which record it shows now.
  list.addEventListener('click', function (event) {
    var record = recordOfButton(event);
    if (!record || record.deleting || record.deleted) {
      return;
    }
    if (!record.armed) {
      record.armed = true;
      armedRecord = record;
      showRecord(record);
      return;
    }
    armedRecord = null;
    record.armed = false;
    var token = 'del' + (++tokens);
    byToken.set(token, record);
    record.deleting = true;
    record.result = '';
    showRecord(record);
    site.command('delziti', record.path, token);
  });

  // A list that is left lets go of its faces: its records are not seen again.
  function leaveList() {
    records.forEach(function (record) {
      record.gone = true;
    });
    armedRecord = null;
    faces.forEach(dropFace);
    faces = [];
    previewQueue = [];
  }

  function clearList() {
    leaveList();
    records = [];
    deletedCount = 0;
    deletedShown = 0;
    leftOut = 0;
    leftOutNote.hidden = true;
    elevate.hidden = true;
    rightsQueue = [];
    shown = filterText === '' ? records : [];
    byPath = new Map();
    byToken = new Map();
    draw();
    showCount();
  }

  function select(chosen) {
    tabs.forEach(function (tab) {
      var current = tab.getAttribute('data-category') === chosen;
      tab.classList.toggle('is-current', current);
      tab.setAttribute('aria-selected', current ? 'true' : 'false');
    });
    category = chosen;
    clearList();
    status.textContent = '正在读取字体列表…';
    site.command('zitiguanli', chosen);
    // The program sends no end-of-list mark: a quiet spell means an empty list.
    window.clearTimeout(quietTimer);
    quietTimer = window.setTimeout(function () {
      if (records.length === 0) {
        status.textContent = chosen === 'ztgj'
          ? '还没有通过 Zandrel 安装的字体。在“全部字体”中点击“安装”即可添加。'
          : '这个分类中没有找到字体文件。';
      }
    }, 2500);
  }

  site.all('[data-elevate-button]').forEach(function (button) {
    button.addEventListener('click', function () {
      site.command('glrun');
    });
  });
  tabs.forEach(function (tab) {
    tab.addEventListener('click', function () {
      select(tab.getAttribute('data-category'));
    });
  });
  filter.addEventListener('input', function () {
    var text = filter.value.trim().toLowerCase();
    if (text === filterText) {
      return;
    }
    filterText = text;
    shown = text === '' ? records : records.filter(matchesFilter);
    deletedShown = shown === records ? 0 : shown.reduce(function (deleted, record) {
      return deleted + (record.deleted ? 1 : 0);
    }, 0);
    showCount();
    draw();
  });
  document.addEventListener('scroll', drawSoon, { capture: true, passive: true });
  window.addEventListener('resize', drawSoon);
  // The engine keeps a page that is left for going back to it, and its list with it: each
  // visit's list would stay on top of the last. A page kept lets go of its list and asks for
  // it again when it is shown again.
  window.addEventListener('pagehide', function (event) {
    if (event.persisted) {
      window.clearTimeout(quietTimer);
      clearList();
    }
  });
  window.addEventListener('pageshow', function (event) {
    if (event.persisted) {
      select(category);
    }
  });
  select('ztgj');
})(window.zandrelSite);
