/* Zandrel 字库: the pages' side of the program's bridge and the pages' own behaviour.
   In the program the global function verarazod(command, argument, argument) carries
   commands to it, and the program answers by calling the functions of vudiviv. In a plain
   browser verarazod is missing and the pages fall back to what a browser can do. */
(function () {
  'use strict';

  var page = document.body.getAttribute('data-page') || '';

  function inProgram() {
    return typeof window.verarazod === 'function';
  }

  // The program reads text arguments only.
  function command() {
    if (!inProgram()) {
      return false;
    }
    window.verarazod.apply(window, Array.prototype.map.call(arguments, String));
    return true;
  }

  function remember(key, value) {
    try {
      window.localStorage.setItem('zandrel.' + key, value);
    } catch (e) {
      // Storage may be switched off; the value is then kept for this page only.
    }
  }

  function recall(key) {
    try {
      return window.localStorage.getItem('zandrel.' + key) || '';
    } catch (e) {
      return '';
    }
  }

  function all(selector, root) {
    return Array.prototype.slice.call((root || document).querySelectorAll(selector));
  }

  var toastElement = null;
  var toastTimer = 0;
  function toast(text) {
    if (!toastElement) {
      toastElement = document.createElement('div');
      toastElement.className = 'toast';
      toastElement.setAttribute('role', 'status');
      document.body.appendChild(toastElement);
    }
    toastElement.textContent = text;
    toastElement.classList.add('is-shown');
    window.clearTimeout(toastTimer);
    toastTimer = window.setTimeout(function () {
      toastElement.classList.remove('is-shown');
    }, 2600);
  }

  // Answers from the program go to whichever page part is listening.
  var listeners = { settings: null, fontFound: null, deleted: null, referral: null };

  window.vudiviv = {
    xiepeizhi: function (key, value) {
      key = String(key);
      value = value === undefined || value === null ? '' : String(value);
      remember(key, value);
      if (key === 'kxun' && listeners.referral) {
        listeners.referral(value);
      }
    },
    peizhihuifu: function (text) {
      if (listeners.settings) {
        listeners.settings(String(text));
      }
    },
    deljieguo: function (result, token) {
      if (listeners.deleted) {
        listeners.deleted(String(result), String(token));
      }
    },
    zitishow: function (name, path) {
      if (listeners.fontFound) {
        listeners.fontFound(String(name), String(path));
      }
    }
  };

  function setUpCommon() {
    if (inProgram()) {
      document.documentElement.classList.add('in-program');
    }
    // Links that the program handles itself, so that its tabs follow along.
    all('[data-command]').forEach(function (element) {
      element.addEventListener('click', function (event) {
        if (command(element.getAttribute('data-command'))) {
          event.preventDefault();
        }
      });
    });
    // Outside addresses open in the user's web browser, not in the program's window.
    all('a[data-external]').forEach(function (link) {
      link.addEventListener('click', function (event) {
        if (command('wopen', link.href)) {
          event.preventDefault();
        }
      });
    });
  }

  // The program tells nothing when an installation ends; pages learn it from the store's
  // file list (zitiguanli 'ztgj'), read once when a page with install buttons opens and
  // again every second while something installs, for a minute at most.
  var store = (function () {
    var files = {};
    var faces = {};
    var watchers = [];
    var busy = [];
    var telling = 0;
    var polling = 0;
    var pollsLeft = 0;
    var asked = false;

    function tell() {
      telling = 0;
      watchers.forEach(function (watcher) { watcher(); });
    }

    function read() {
      command('zitiguanli', 'ztgj');
    }

    function stillBusy() {
      return busy.some(function (isBusy) { return isBusy(); });
    }

    return {
      // watcher() runs (batched) whenever the store's list grows.
      watch: function (watcher, isBusy) {
        watchers.push(watcher);
        busy.push(isBusy);
        if (!asked) {
          asked = true;
          read();
        }
      },
      found: function (name, path) {
        files[path.split('/').pop()] = true;
        faces[name.toLowerCase()] = true;
        if (!telling) {
          telling = window.setTimeout(tell, 50);
        }
      },
      hasFile: function (file) {
        return !!files[file];
      },
      hasFace: function (name) {
        return !!faces[name.toLowerCase()];
      },
      // Reads the store every second while a watcher is busy; onGiveUp after a minute.
      poll: function (onGiveUp) {
        pollsLeft = 60;
        if (polling) {
          return;
        }
        polling = window.setInterval(function () {
          if (!stillBusy() || --pollsLeft <= 0) {
            window.clearInterval(polling);
            polling = 0;
            if (stillBusy() && onGiveUp) {
              onGiveUp();
            }
            tell();
            return;
          }
          read();
        }, 1000);
      }
    };
  })();

  function setUpInstallState(buttons) {
    var installing = {};

    function fontFiles(button) {
      return (button.getAttribute('data-files') || '').split(';').filter(Boolean);
    }

    function isStored(button) {
      var files = fontFiles(button);
      return files.length > 0 && files.every(store.hasFile);
    }

    function mark() {
      buttons.forEach(function (button) {
        var id = button.getAttribute('data-font');
        var done = isStored(button);
        if (done) {
          delete installing[id];
        }
        button.classList.toggle('is-installed', done);
        button.classList.toggle('is-queued', !done && !!installing[id]);
        button.querySelector('span').textContent =
          done ? '已安装' : installing[id] ? '安装中…' : '安装';
      });
    }

    listeners.fontFound = store.found;
    store.watch(mark, function () { return Object.keys(installing).length > 0; });
    return function installStarted(button) {
      installing[button.getAttribute('data-font')] = true;
      mark();
      store.poll(function () {
        installing = {};
      });
    };
  }

  // Favourites follow the account: false when the page should not change its mark.
  function setFavourite(id, on) {
    return fetch('/api/shoucang', {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'id=' + encodeURIComponent(id) + '&on=' + (on ? '1' : '0')
    }).then(function (response) {
      if (response.status === 401) {
        toast('请先在“个人中心”登录，再收藏字体');
        return false;
      }
      if (!response.ok) {
        toast('收藏没有成功，请稍后再试');
        return false;
      }
      toast(on ? '已加入我的收藏' : '已取消收藏');
      return true;
    }, function () {
      toast('无法连接字库，请稍后再试');
      return false;
    });
  }

  function setUpFontCards() {
    var buttons = all('.install-button');
    if (!inProgram()) {
      buttons.forEach(function (button) {
        button.querySelector('span').textContent = '下载';
        button.title = '下载字体包（含授权文件）';
      });
    } else if (buttons.length > 0) {
      var installStarted = setUpInstallState(buttons);
      buttons.forEach(function (button) {
        button.addEventListener('click', function (event) {
          event.preventDefault();
          var card = button.closest('.font-card');
          var address = new URL(button.getAttribute('href'), window.location.href).href;
          command('nzian', address, button.getAttribute('data-font'));
          installStarted(button);
          toast('正在安装“' + card.getAttribute('data-name') + '”，完成后即可在各个程序中使用');
        });
      });
    }

    all('.favourite-button').forEach(function (button) {
      button.addEventListener('click', function () {
        var on = button.getAttribute('aria-pressed') !== 'true';
        button.disabled = true;
        setFavourite(button.getAttribute('data-favourite'), on).then(function (changed) {
          button.disabled = false;
          if (!changed) {
            return;
          }
          button.setAttribute('aria-pressed', on ? 'true' : 'false');
          if (!on && page === 'favourites') {
            button.closest('.font-card').remove();
            favouriteRemoved();
          }
        });
      });
    });
  }

  // The favourites page shows its empty state once the last card has gone.
  function favouriteRemoved() {
    if (!document.querySelector('.font-card, .family-card')) {
      all('[data-empty-favourites]').forEach(function (element) {
        element.hidden = false;
      });
    }
  }

  function setUpPersonalCentre() {
    var link = document.querySelector('[data-login-link]');
    var base = link ? link.getAttribute('href') : '';
    function showReferral(id) {
      all('[data-referral]').forEach(function (element) {
        element.textContent = id;
      });
      all('[data-referral-line]').forEach(function (element) {
        element.hidden = id === '';
      });
      if (link) {
        link.setAttribute('href', id === '' ? base : base + '?kxun=' + encodeURIComponent(id));
      }
    }
    listeners.referral = showReferral;
    showReferral(recall('kxun'));
  }

  function setUpLogin() {
    var field = document.querySelector('input[name="kxun"]');
    if (field) {
      listeners.referral = function (id) {
        field.value = id;
      };
      if (field.value === '') {
        field.value = recall('kxun');
      }
    }
  }

  var previewable = /\.(ttf|otf|ttc|otc|woff2?)$/i;
  // Rows drawn beyond each edge of the window, so that a short scroll finds them there.
  var rowOverscan = 8;
  // The height of a row (site.css) until one has been laid out.
  var guessedRowHeight = 67;

  // The list keeps a record per file and draws only the rows in and near the window: "all"
  // lists every system font, and a document with tens of thousands of rows takes seconds to
  // lay out and filter. Rows are of one height (see site.css), so spacing stands in for the
  // rows not drawn.
  function setUpManagement() {
    var list = document.querySelector('[data-rows]');
    var status = document.querySelector('[data-row-status]');
    var countElement = document.querySelector('[data-row-count]');
    var filter = document.querySelector('[data-row-filter]');
    var tabs = all('[data-category]');
    if (!inProgram()) {
      all('[data-program-only]').forEach(function (element) {
        element.hidden = false;
      });
      tabs.concat([filter]).forEach(function (element) {
        element.disabled = true;
      });
      return;
    }

    var records = [];        // every file reported, in the order of arrival
    var shown = records;     // those that pass the filter; records itself when there is none
    var filterText = '';
    var byPath = new Map();
    var byToken = new Map();
    var first = 0;           // shown[first, last) are drawn
    var last = 0;
    var rowHeight = 0;
    var frame = 0;
    var faces = 0;
    var tokens = 0;
    var quietTimer = 0;

    // Preview fonts load when their row scrolls into sight: "all" lists every system font.
    var observer = 'IntersectionObserver' in window ? new IntersectionObserver(function (entries) {
      entries.forEach(function (entry) {
        if (entry.isIntersecting) {
          observer.unobserve(entry.target);
          loadPreview(entry.target.zandrelRecord);
        }
      });
    }) : null;

    function showPreview(record) {
      var preview = record.element && record.element.firstChild;
      if (!preview) {
        return;
      }
      if (record.family) {
        preview.style.fontFamily = '"' + record.family + '", sans-serif';
      } else if (record.previewFailed) {
        preview.textContent = '无法预览';
        preview.classList.add('is-unavailable');
      }
    }

    // Previews load one after another: each font is read on the page's thread, and a
    // window's worth at once would keep it from drawing the list meanwhile.
    var previewQueue = [];
    var previewLoading = false;

    function loadPreview(record) {
      if (record.previewAsked) {
        return;
      }
      record.previewAsked = true;
      previewQueue.push(record);
      loadNextPreview();
    }

    function loadNextPreview() {
      // A row scrolled away (or a list left) before its turn is asked for again when seen.
      while (previewQueue.length > 0 && !previewQueue[0].element) {
        previewQueue.shift().previewAsked = false;
      }
      if (previewLoading || previewQueue.length === 0) {
        return;
      }
      var record = previewQueue.shift();
      var family = 'zandrel-row-' + (++faces);
      var face = new FontFace(family,
        'url("/bendi/yulan?lujing=' + encodeURIComponent(record.path) + '")');
      document.fonts.add(face);
      previewLoading = true;
      face.load().then(function () {
        record.family = family;
        showPreview(record);
      }, function () {
        document.fonts.delete(face);
        record.previewFailed = true;
        showPreview(record);
      }).then(function () {
        previewLoading = false;
        loadNextPreview();
      });
    }

    function showCount() {
      countElement.textContent = String(count());
    }

    function count() {
      return records.length;
    }

    function matchesFilter(record) {
      return filterText === '' || record.search.indexOf(filterText) >= 0;
    }

    function showDeletion(record) {
      var row = record.element;
      if (!row) {
        return;
      }
      var remove = row.querySelector('button');
      row.classList.toggle('is-deleted', record.deleted);
      row.querySelector('.font-row__result').textContent = record.result;
      if (record.deleted) {
        remove.disabled = true;
        remove.textContent = '已删除';
      } else if (record.deleting) {
        remove.disabled = true;
        remove.textContent = '正在删除';
      }
    }

    function buildRow(record) {
      var row = document.createElement('li');
      row.className = 'font-row';

      var preview = document.createElement('div');
      preview.className = 'font-row__preview';
      preview.textContent = '永 Aa';
      preview.zandrelRecord = record;

      var info = document.createElement('div');
      info.className = 'font-row__info';
      var nameElement = document.createElement('div');
      nameElement.className = 'font-row__name';
      nameElement.textContent = record.name === '' ? '未能读取字体名称' : record.name;
      if (record.name === '') {
        nameElement.classList.add('is-unnamed');
      }
      nameElement.title = nameElement.textContent;
      var pathElement = document.createElement('div');
      pathElement.className = 'font-row__path';
      pathElement.textContent = record.path;
      pathElement.title = record.path;
      // Before the path, which it takes the place of while it has something to say.
      var result = document.createElement('div');
      result.className = 'font-row__result';
      info.appendChild(nameElement);
      info.appendChild(result);
      info.appendChild(pathElement);

      var remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'button';
      remove.textContent = '删除';
      var armed = 0;
      remove.addEventListener('click', function () {
        if (!armed) {
          remove.textContent = '确认删除';
          remove.classList.add('button--danger');
          armed = window.setTimeout(function () {
            armed = 0;
            remove.textContent = '删除';
            remove.classList.remove('button--danger');
          }, 3000);
          return;
        }
        window.clearTimeout(armed);
        armed = 0;
        var token = 'del' + (++tokens);
        byToken.set(token, record);
        record.deleting = true;
        record.result = '';
        remove.classList.remove('button--danger');
        showDeletion(record);
        command('delziti', record.path, token);
      });

      row.appendChild(preview);
      row.appendChild(info);
      row.appendChild(remove);
      record.element = row;
      showDeletion(record);

      if (!previewable.test(record.path)) {
        preview.textContent = '—';
        preview.classList.add('is-unavailable');
      } else if (record.previewAsked) {
        showPreview(record);
      } else if (observer) {
        observer.observe(preview);
      } else {
        loadPreview(record);
      }
      return row;
    }

    function dropRow(record) {
      if (record.element) {
        if (observer) {
          observer.unobserve(record.element.firstChild);
        }
        record.element = null;
      }
    }

    function heightOfRow() {
      if (!rowHeight && list.firstElementChild) {
        rowHeight = list.firstElementChild.getBoundingClientRect().height;
      }
      return rowHeight || guessedRowHeight;
    }

    // How many rows are drawn at most: the window's worth and the overscan on both sides.
    function rowsDrawn() {
      return Math.ceil(window.innerHeight / heightOfRow()) + 2 * rowOverscan;
    }

    function setSpacing() {
      var height = heightOfRow();
      list.style.paddingTop = first * height + 'px';
      list.style.paddingBottom = (shown.length - last) * height + 'px';
    }

    // Draws the rows that lie in and near the window, keeping those already drawn.
    function draw() {
      var height = heightOfRow();
      var top = list.getBoundingClientRect().top;
      var start = Math.floor(Math.max(0, -top) / height) - rowOverscan;
      start = Math.max(0, Math.min(start, shown.length));
      var end = Math.min(shown.length, start + rowsDrawn());
      if (start !== first || end !== last || list.childElementCount !== last - first) {
        var kept = new Set(shown.slice(start, end));
        for (var i = first; i < last && i < shown.length; i++) {
          if (!kept.has(shown[i])) {
            dropRow(shown[i]);
          }
        }
        var rows = document.createDocumentFragment();
        for (var j = start; j < end; j++) {
          rows.appendChild(shown[j].element || buildRow(shown[j]));
        }
        list.textContent = '';
        list.appendChild(rows);
        first = start;
        last = end;
      }
      setSpacing();
    }

    function drawSoon() {
      if (!frame) {
        frame = window.requestAnimationFrame(function () {
          frame = 0;
          draw();
        });
      }
    }

    function clearDrawn() {
      for (var i = first; i < last && i < shown.length; i++) {
        dropRow(shown[i]);
      }
      list.textContent = '';
      first = 0;
      last = 0;
    }

    function addRow(name, path) {
      if (byPath.has(path)) {
        return;
      }
      var record = {
        name: name,
        path: path,
        search: (name + '\n' + path).toLowerCase(),
        element: null,
        previewAsked: false,
        family: '',
        previewFailed: false,
        deleting: false,
        deleted: false,
        result: ''
      };
      byPath.set(path, record);
      records.push(record);
      showCount();
      if (status.textContent !== '') {
        status.textContent = '';
      }
      if (shown !== records) {
        if (!matchesFilter(record)) {
          return;
        }
        shown.push(record);
      }
      // A row that falls in the window is drawn at once; the others wait for the next frame.
      if (last === shown.length - 1 && last - first < rowsDrawn()) {
        list.appendChild(buildRow(record));
        last += 1;
        if (first === 0 && last === shown.length) {
          return;
        }
      }
      drawSoon();
    }

    listeners.fontFound = addRow;
    listeners.deleted = function (result, token) {
      var record = byToken.get(token);
      if (!record) {
        return;
      }
      byToken.delete(token);
      record.deleting = false;
      if (result === '1') {
        record.deleted = true;
        toast('字体文件已删除');
      } else {
        record.result = '删除失败：文件可能正在使用、没有权限，或不在可管理的文件夹中';
        if (record.element) {
          var remove = record.element.querySelector('button');
          remove.disabled = false;
          remove.textContent = '删除';
        }
      }
      showDeletion(record);
    };

    function select(category) {
      tabs.forEach(function (tab) {
        var current = tab.getAttribute('data-category') === category;
        tab.classList.toggle('is-current', current);
        tab.setAttribute('aria-selected', current ? 'true' : 'false');
      });
      clearDrawn();
      records = [];
      shown = filterText === '' ? records : [];
      byPath = new Map();
      setSpacing();
      showCount();
      status.textContent = '正在读取字体列表…';
      command('zitiguanli', category);
      // The program sends no end-of-list mark: a quiet spell means an empty list.
      window.clearTimeout(quietTimer);
      quietTimer = window.setTimeout(function () {
        if (count() === 0) {
          status.textContent = category === 'ztgj'
            ? '还没有通过 Zandrel 安装的字体。在“全部字体”中点击“安装”即可添加。'
            : '这个分类中没有找到字体文件。';
        }
      }, 2500);
    }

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
      clearDrawn();
      filterText = text;
      shown = text === '' ? records : records.filter(matchesFilter);
      draw();
    });
    document.addEventListener('scroll', drawSoon, { capture: true, passive: true });
    window.addEventListener('resize', drawSoon);
    select('ztgj');
  }

  function setUpSettings() {
    var switches = all('input[data-setting]');
    var version = document.querySelector('[data-version]');
    var label = new URLSearchParams(window.location.search).get('vbb');
    if (label) {
      version.textContent = label;
    }
    if (!inProgram()) {
      all('[data-program-only]').forEach(function (element) {
        element.hidden = false;
      });
      switches.forEach(function (input) {
        input.disabled = true;
      });
      return;
    }

    // The answer reads "rwlico=1|guanbifs=|kaijiqidon=1"; only "1" means on.
    listeners.settings = function (text) {
      var values = {};
      text.split('|').forEach(function (part) {
        var equals = part.indexOf('=');
        if (equals > 0) {
          values[part.slice(0, equals)] = part.slice(equals + 1);
        }
      });
      switches.forEach(function (input) {
        input.checked = values[input.getAttribute('data-answer')] === '1';
      });
    };
    switches.forEach(function (input) {
      input.addEventListener('change', function () {
        command('xiepeizhi', input.getAttribute('data-setting'), input.checked ? '1' : '0');
        // One setting can switch on another (closing to the tray shows the tray icon).
        command('getpeizhi');
        toast('设置已保存');
      });
    });

    // Five clicks on the version show the program's developer button.
    var clicks = 0;
    version.addEventListener('click', function () {
      clicks += 1;
      if (clicks === 5) {
        command('showdev');
        toast('已显示开发者按钮');
      }
    });
    command('getpeizhi');
  }

  // What the pages' own scripts (catalogue.js) share with this one.
  window.zandrelSite = {
    page: page,
    inProgram: inProgram,
    command: command,
    toast: toast,
    remember: remember,
    recall: recall,
    store: store,
    listenForFonts: function () {
      listeners.fontFound = store.found;
    },
    setFavourite: setFavourite,
    favouriteRemoved: favouriteRemoved
  };

  setUpCommon();
  if (document.querySelector('.font-card')) {
    setUpFontCards();
  }
  if (page === 'personal') {
    setUpPersonalCentre();
  } else if (page === 'login') {
    setUpLogin();
  } else if (page === 'management') {
    setUpManagement();
  } else if (page === 'settings') {
    setUpSettings();
  }
})();
