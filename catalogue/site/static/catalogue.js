/* Zandrel 字库: the catalogue of the font sources (the index at /api/jiazu), the favourite
   families and a family's own page. Runs after site.js, whose window.zandrelSite it uses. */
(function () {
  'use strict';

  var site = window.zandrelSite;
  if (!site) {
    return;
  }

  // Cards are of one size (site.css), so that only those in and near the window are made:
  // the index holds thousands of families.
  var cardHeight = 248;
  var cardMinWidth = 280;
  var cardGap = 16;
  var rowOverscan = 2;
  // The index answers in pages; the first holds the cards of the window and no more, so that
  // a keystroke's answer comes at once.
  var laterPage = 500;
  // Preview faces asked at once, and kept (each is a subset of a few KB). The engine opens
  // six connections to a host, and a preview whose package is fetched first holds one for
  // a second: the others stay free for the index's answers to the search box. A card in the
  // window takes the place of one that is not: the server still fetches that one's package
  // to its cache, and the card asks again (at once) when it is back.
  var previewsAtOnce = 2;
  // Faces kept for cards scrolled back to: a few windows' worth. Each costs the web process
  // far more than its few KB (the engine's font data and glyph caches).
  var facesKept = 120;

  // Those marked are drawn by the fonts the page's own Chinese text needs (CJK fonts carry
  // kana and Latin); a sample in any other script may be boxes until the family's face is in.
  var samples = [
    ['zh-Hans', '永和九年，岁在癸丑，暮春之初', true],
    ['ja', 'いろはにほへと ちりぬるを 永', true],
    ['zh-Hant', '永和九年，歲在癸丑，暮春之初', true],
    ['ko', '다람쥐 헌 쳇바퀴에 타고파'],
    ['en', 'The quick brown fox jumps over the lazy dog', true],
    ['ru', 'Съешь же ещё этих мягких булок'],
    ['el', 'Ξεσκεπάζω την ψυχοφθόρα βδελυγμία'],
    ['ar', 'نص حكيم له سر قاطع وذو شأن عظيم'],
    ['he', 'דג סקרן שט בים מאוכזב ולפתע מצא חברה'],
    ['th', 'เป็นมนุษย์สุดประเสริฐเลิศคุณค่า'],
    ['hi', 'ऋषियों को सताने वाले दुष्ट राक्षसों'],
    ['ta', 'யாமறிந்த மொழிகளிலே தமிழ்மொழி']
  ];

  // The index's language and script codes as people read them: the language filter offers
  // those marked, a family's page names every one.
  var writingNames = [
    ['zh', '中文（简繁）', true], ['zh-Hans', '简体中文', true], ['zh-Hant', '繁体中文', true],
    ['ja', '日语', true], ['ko', '韩语', true], ['en', '英语'], ['ru', '俄语'], ['el', '希腊语'],
    ['ar', '阿拉伯语'], ['he', '希伯来语'], ['th', '泰语'], ['hi', '印地语'], ['ta', '泰米尔语'],
    ['bn', '孟加拉语'], ['ka', '格鲁吉亚语'], ['hy', '亚美尼亚语'],
    ['Latn', '拉丁字母', true], ['Cyrl', '西里尔字母', true], ['Grek', '希腊字母', true],
    ['Arab', '阿拉伯字母', true], ['Hebr', '希伯来字母', true], ['Deva', '天城文', true],
    ['Thai', '泰文', true], ['Hans', '简体汉字'], ['Hant', '繁体汉字'], ['Jpan', '日文'],
    ['Kore', '韩文'], ['Beng', '孟加拉文'], ['Taml', '泰米尔文'], ['Geor', '格鲁吉亚字母'],
    ['Armn', '亚美尼亚字母']
  ];

  function writingName(code) {
    for (var i = 0; i < writingNames.length; i++) {
      if (writingNames[i][0] === code) {
        return writingNames[i][1];
      }
    }
    return code;
  }

  // In Debian's copyright format a line holding only " ." is an empty line (the field
  // reader may have taken its blank).
  function licenceShown(family, text) {
    if (family.source !== 'debian') {
      return text;
    }
    return text.split('\n').map(function (line) {
      return /^\s*\.\s*$/.test(line) ? '' : line;
    }).join('\n');
  }

  var categoryNames = {
    sans: '无衬线', serif: '衬线', monospace: '等宽', handwriting: '手写', display: '标题',
    icons: '图标'
  };

  function element(tag, className, text) {
    var made = document.createElement(tag);
    if (className) {
      made.className = className;
    }
    if (text !== undefined) {
      made.textContent = text;
    }
    return made;
  }

  function bytesText(bytes) {
    if (bytes >= 1024 * 1024) {
      return (bytes / 1024 / 1024).toFixed(bytes >= 10 * 1024 * 1024 ? 0 : 1) + ' MB';
    }
    return Math.max(1, Math.round(bytes / 1024)) + ' KB';
  }

  function shownName(family) {
    return family.chineseName || family.englishName || family.package;
  }

  function sampleEntryOf(family) {
    for (var i = 0; i < samples.length; i++) {
      if (family.languages.indexOf(samples[i][0]) >= 0) {
        return samples[i];
      }
    }
    return samples[4];
  }

  function sampleOf(family) {
    return sampleEntryOf(family)[1];
  }

  function sourceTitle(family) {
    return family.source === 'debian' ? 'Debian 软件源'
      : family.source === 'npm' ? 'Google Fonts（npm）' : family.source;
  }

  // Installed: every file of the family is in the store; a family whose files the index
  // does not know counts when a face of its name is there.
  function isInstalled(family) {
    if (family.files && family.files.length > 0) {
      return family.files.every(site.store.hasFile);
    }
    return site.store.hasFace(family.englishName) ||
      (family.chineseName !== '' && site.store.hasFace(family.chineseName));
  }

  // On the system: every file of the family is among the system's fonts. A name alone
  // says nothing of which styles or which version the system has.
  function isOnSystem(family) {
    return !!family.files && family.files.length > 0 &&
      family.files.every(site.store.hasSystemFile);
  }

  function getJson(address, signal) {
    return fetch(address, { credentials: 'same-origin', signal: signal }).then(function (response) {
      return response.json().then(function (body) {
        if (!response.ok) {
          var error = new Error(body.error && body.error.message || '字库没有回答。');
          error.kind = body.error && body.error.kind || '';
          throw error;
        }
        return body;
      });
    });
  }

  // Packages in the server's cache, as the index said or as this page has since seen them
  // fetched: installing or previewing a family of one downloads nothing.
  var cachedPackages = new Set();

  function packageKey(family) {
    return family.source + ':' + family.package;
  }

  function isCached(family) {
    return family.cached || cachedPackages.has(packageKey(family));
  }

  /* ---- Preview faces: a subset of the family's font to the text the card shows. ---- */

  var previewText = site.recall('previewText');
  var faces = new Map();     // key -> {face, family, characters, state}
  var faceQueue = [];     // jobs not started, in the order asked
  var facesLoading = [];  // jobs under way
  var pickingSoon = false;
  var faceCount = 0;

  function previewKey(family, file) {
    return family.id + '|' + (file === undefined ? '' : file) + '|' + textOf(family);
  }

  function textOf(family) {
    return previewText || sampleOf(family);
  }

  // What a preview shows in the page's font while the family's face is not there: its text
  // where the page's fonts draw it, else the family's name (Chinese or Latin).
  function placeholderOf(family) {
    return previewText || (sampleEntryOf(family)[2] ? sampleOf(family) : shownName(family));
  }

  // Calls done(record) once the face is there (or has failed, record.state says which),
  // unless alive() says by then that nobody looks any more. seen() ranks the asker: 0 out of
  // the window, above 0 in it, the newest window highest; unless given, it is in sight.
  // asked: the user asked for this preview, so the server fetches its package whatever its
  // size.
  function loadFace(family, file, done, alive, asked, seen) {
    var waiter = { done: done, alive: alive || function () { return true; },
                   seen: seen || function () { return 1; } };
    var key = previewKey(family, file);
    var record = faces.get(key);
    if (record) {
      faces.delete(key);
      faces.set(key, record);  // most recently used last
      if (record.state === 'loading') {
        record.waiting.push(waiter);
      } else {
        done(record);
      }
      return;
    }
    record = { state: 'loading', waiting: [waiter], family: '', characters: '', message: '',
               package: packageKey(family) };
    faces.set(key, record);
    faceQueue.push({ family: family, file: file, key: key, record: record, asked: !!asked });
    nextFaceSoon();
  }

  function settle(record) {
    var waiting = record.waiting;
    record.waiting = [];
    waiting.forEach(function (waiter) {
      if (waiter.alive()) {
        waiter.done(record);
      }
    });
  }

  function someoneWaits(record) {
    return record.waiting.some(function (waiter) { return waiter.alive(); });
  }

  // How soon a face is wanted: that of its most recently seen asker; -1 when nobody waits.
  function rankOf(job) {
    return job.record.waiting.reduce(function (rank, waiter) {
      return waiter.alive() ? Math.max(rank, waiter.seen()) : rank;
    }, -1);
  }

  function dropOldFaces() {
    while (faces.size > facesKept) {
      var oldest = faces.keys().next().value;
      var record = faces.get(oldest);
      if (record.state === 'loading') {
        break;
      }
      faces.delete(oldest);
      if (record.face) {
        document.fonts.delete(record.face);
      }
    }
  }

  // The cards one draw asks for are ranked together, once the grid has placed them.
  function nextFaceSoon() {
    if (!pickingSoon) {
      pickingSoon = true;
      Promise.resolve().then(function () {
        pickingSoon = false;
        nextFace();
      });
    }
  }

  function forgetJob(job) {
    if (faces.get(job.key) === job.record) {
      faces.delete(job.key);
    }
  }

  // Stops a started job for one in the window; it waits again if its cards are still there.
  // The server goes on with a package fetch it began, which then serves the next ask.
  function stopFace(job) {
    facesLoading.splice(facesLoading.indexOf(job), 1);
    job.stop.abort();
    if (someoneWaits(job.record)) {
      faceQueue.push(job);
    } else {
      forgetJob(job);
    }
  }

  // The cards in the window first, the newest window's first, then those drawn around it;
  // a card that left before its turn asks again when it is back.
  function nextFace() {
    faceQueue = faceQueue.filter(function (job) {
      if (someoneWaits(job.record)) {
        return true;
      }
      forgetJob(job);
      return false;
    });
    while (faceQueue.length > 0) {
      var best = 0;
      var bestRank = rankOf(faceQueue[0]);
      for (var i = 1; i < faceQueue.length; i++) {
        var rank = rankOf(faceQueue[i]);
        if (rank > bestRank) {
          best = i;
          bestRank = rank;
        }
      }
      if (facesLoading.length >= previewsAtOnce) {
        var unseen = facesLoading.filter(function (started) {
          var rank = rankOf(started);
          return started.adding ? false : rank < 0 || (rank === 0 && bestRank > 0);
        });
        if (unseen.length === 0) {
          return;
        }
        stopFace(unseen[0]);
        continue;
      }
      var job = faceQueue.splice(best, 1)[0];
      job.stop = new AbortController();
      facesLoading.push(job);
      fetchFace(job).then(finishFace.bind(null, job, job.stop));
    }
  }

  function finishFace(job, run) {
    if (job.stop !== run || run.signal.aborted) {
      return;  // stopped: waiting for its turn again, or forgotten
    }
    facesLoading.splice(facesLoading.indexOf(job), 1);
    settle(job.record);
    // The package this face fetched is cached now: the cards of its other families that
    // could not draw theirs ask again (zandrelUpdate), as after an installation.
    if (job.fetchedPackage && job.record.state === 'loaded' && forgetUndrawnFaces(job.family)) {
      installChanged();
    }
    dropOldFaces();
    nextFace();
  }

  // A face added to the document's fonts makes the engine look at every element's style
  // again: the faces that come within one frame are added together, once.
  var facesToAdd = [];
  var addingSoon = false;

  function addFacesSoon() {
    if (addingSoon || facesToAdd.length === 0) {
      return;
    }
    addingSoon = true;
    window.requestAnimationFrame(function () {
      addingSoon = false;
      var adding = facesToAdd;
      facesToAdd = [];
      adding.forEach(function (entry) {
        document.fonts.add(entry[0]);
      });
      adding.forEach(function (entry) {
        entry[1]();
      });
    });
  }

  function addFace(face) {
    return new Promise(function (resolve) {
      facesToAdd.push([face, resolve]);
      addFacesSoon();
    });
  }

  function fetchFace(job) {
    var family = job.family;
    var text = shownName(family) + textOf(family);
    var address = '/api/jiazu/yulan?id=' + encodeURIComponent(family.id) + '&t=' +
      encodeURIComponent(text) + (job.file === undefined ? '' : '&file=' + job.file) +
      (job.asked ? '&ask=1' : '');
    var record = job.record;
    var signal = job.stop.signal;
    // A stopped job leaves its record as it was: its cards wait on, and it starts again.
    function unlessStopped(step) {
      return function (value) {
        if (signal.aborted) {
          throw new DOMException('stopped', 'AbortError');
        }
        return step(value);
      };
    }
    var asking = fetch(address, { credentials: 'same-origin', signal: signal });
    return asking.then(unlessStopped(function (response) {
      if (!response.ok) {
        return response.json().then(unlessStopped(function (body) {
          record.state = body.error && body.error.kind === 'large' ? 'large' : 'failed';
          record.message = body.error && body.error.message || '无法预览';
        }));
      }
      job.fetchedPackage = !isCached(family);
      cachedPackages.add(record.package);
      var icons = response.headers.get('X-Zandrel-Characters') || '';
      record.characters = icons === '' ? '' : icons.split(',').map(function (hex) {
        return String.fromCodePoint(parseInt(hex, 16));
      }).join(' ');
      return response.arrayBuffer().then(unlessStopped(function (data) {
        var name = 'jz-' + (++faceCount);
        var face = new FontFace(name, data);
        return face.load().then(unlessStopped(function () {
          // An added face costs a restyle of the page: one whose cards have all left while
          // it came is not added, and is asked for again when one is back.
          if (!someoneWaits(record)) {
            forgetJob(job);
            record.state = 'left';
            return;
          }
          job.adding = true;  // within a frame; no longer stopped
          return addFace(face).then(function () {
            record.face = face;
            record.family = name;
            record.state = 'loaded';
          });
        }));
      }));
    })).catch(function () {
      if (!signal.aborted) {
        record.state = 'failed';
        record.message = '无法预览';
      }
    });
  }

  // ask, when given, is called when the user asks for a preview the server would not fetch
  // unasked; the card then offers it with the size it costs.
  function showFace(target, record, family, ask) {
    if (record.state === 'loaded') {
      target.style.fontFamily = '"' + record.family + '", sans-serif';
      target.textContent = record.characters !== '' ? record.characters : textOf(family);
      target.classList.add('is-drawn');
    } else {
      target.textContent = placeholderOf(family);
      var note = target.parentNode.querySelector('.family-card__note');
      if (note && record.state === 'large' && ask) {
        note.textContent = '';
        var button = element('button', 'button family-card__ask',
          '下载 ' + bytesText(family.downloadBytes) + ' 以显示预览');
        button.type = 'button';
        button.addEventListener('click', function (event) {
          event.preventDefault();
          event.stopPropagation();
          ask();
        });
        note.appendChild(button);
      } else if (note) {
        note.textContent = record.state === 'large'
          ? '字体包 ' + bytesText(family.downloadBytes) + '，安装后显示预览'
          : record.message;
      }
      target.classList.add('is-undrawn');
    }
  }

  /* ---- Installing: the server readies the archive, then the program fetches it. ---- */

  var installs = {};  // id -> {stage, text, error}
  var installWatchers = [];

  function installChanged() {
    installWatchers.forEach(function (watcher) { watcher(); });
  }

  function busyInstalling() {
    return Object.keys(installs).some(function (id) {
      return installs[id].stage === 'program';
    });
  }

  // Once a family is installed or previewed its package is in the cache: every family of it
  // can be previewed, and the cards that could not ask again (zandrelUpdate). Says whether
  // any face was forgotten.
  function forgetUndrawnFaces(family) {
    cachedPackages.add(packageKey(family));
    var forgotten = false;
    faces.forEach(function (record, key) {
      if (record.package === packageKey(family) && record.state !== 'loaded' &&
          record.state !== 'loading') {
        faces.delete(key);
        forgotten = true;
      }
    });
    return forgotten;
  }

  function watchStore() {
    site.listenForFonts();
    site.store.watch(function () {
      Object.keys(installs).forEach(function (id) {
        if (installs[id].stage === 'program' && isInstalled(installs[id].family)) {
          forgetUndrawnFaces(installs[id].family);
          delete installs[id];
        }
      });
      installChanged();
    }, busyInstalling);
  }

  var stageTexts = {
    wait: '排队中…', fetch: '正在从来源获取', verify: '正在校验', unpack: '正在解包',
    ready: '正在下载安装…'
  };

  function stageText(progress) {
    var text = stageTexts[progress.stage] || '准备中…';
    if (progress.stage === 'fetch' && progress.total > 0) {
      text += ' ' + Math.floor(progress.done * 100 / progress.total) + '%';
    } else if (progress.stage === 'fetch') {
      text += '…';
    }
    return text;
  }

  function install(family) {
    if (installs[family.id] && installs[family.id].stage !== 'failed') {
      return;
    }
    var state = { family: family, stage: 'prepare', text: '准备中…', error: '' };
    installs[family.id] = state;
    installChanged();
    var address = '/api/jiazu/jindu?id=' + encodeURIComponent(family.id);

    function failed(message) {
      state.stage = 'failed';
      state.error = message;
      installChanged();
      site.toast('“' + shownName(family) + '”没有安装：' + message);
    }

    function follow(progress) {
      if (progress.stage === 'failed') {
        failed(progress.error && progress.error.message || '字体包没有准备好。');
        return;
      }
      if (progress.stage === 'ready') {
        state.stage = 'program';
        state.text = stageText(progress);
        installChanged();
        var archive = new URL(family.archive, window.location.href).href;
        site.command('nzian', archive, family.id);
        site.store.poll(function () {
          if (state.stage === 'program') {
            failed('程序没有报告安装完成，请在“字体管理”中查看。');
          }
        });
        return;
      }
      state.text = stageText(progress);
      installChanged();
      // Naming what it saw, the next request is answered at the next change.
      var next = function () {
        getJson(address + '&stage=' + encodeURIComponent(progress.stage) + '&done=' +
                (progress.done || 0)).then(follow, function (error) { failed(error.message); });
      };
      if (progress.stage === 'none') {
        window.setTimeout(next, 250);
      } else {
        next();
      }
    }

    // The program readies its downloader while the archive is prepared.
    site.command('zhunbeixiazai');
    fetch('/api/jiazu/zhunbei?id=' + encodeURIComponent(family.id), {
      method: 'POST', credentials: 'same-origin'
    }).then(function (response) {
      return response.json().then(function (body) {
        if (!response.ok) {
          throw new Error(body.error && body.error.message || '字库没有回答。');
        }
        return body;
      });
    }).then(follow, function (error) {
      failed(error.message || '无法连接字库。');
    });
  }

  function showInstall(button, family) {
    var label = button.querySelector('span');
    var state = installs[family.id];
    var installed = isInstalled(family);
    // Still installable into the store: the user's own copy.
    var onSystem = !installed && !state && isOnSystem(family);
    button.classList.toggle('is-installed', installed);
    button.classList.toggle('is-on-system', onSystem);
    button.classList.toggle('is-queued', !installed && !!state && state.stage !== 'failed');
    button.disabled = installed || (!!state && state.stage !== 'failed');
    var error = button.parentNode.querySelector('.family-card__error');
    if (error) {
      error.textContent = state && state.stage === 'failed' ? state.error : '';
    }
    if (!site.inProgram()) {
      label.textContent = '下载';
      button.disabled = false;
    } else if (installed) {
      label.textContent = '已安装';
    } else if (state && state.stage !== 'failed') {
      label.textContent = state.text;
    } else if (!button.classList.contains('is-confirming')) {
      label.textContent = state ? '重试安装' : onSystem ? '已安装在系统中' : '安装';
    }
  }

  // The button installs the family it shows now (showInstallFamily): a grid card is given
  // to another family when it leaves the window.
  function installButton(family) {
    var button = element('button', 'button button--primary install-family');
    button.type = 'button';
    button.appendChild(element('span', '', '安装'));
    button.zandrelFamily = family;
    button.setAttribute('data-family', family.id);
    button.addEventListener('click', function (event) {
      event.stopPropagation();
      var family = button.zandrelFamily;
      if (!site.inProgram()) {
        window.location.href = family.archive;
        return;
      }
      // A very large package is fetched whole for one family: the first click says so,
      // unless the cache holds it already.
      if (family.large && !isCached(family) && !button.classList.contains('is-confirming') &&
          !installs[family.id]) {
        button.classList.add('is-confirming');
        button.querySelector('span').textContent =
          '需下载 ' + bytesText(family.downloadBytes) + '，再点一次安装';
        return;
      }
      button.classList.remove('is-confirming');
      install(family);
    });
    return button;
  }

  function showInstallFamily(button, family) {
    button.zandrelFamily = family;
    button.setAttribute('data-family', family.id);
    button.classList.remove('is-confirming');
    showInstall(button, family);
  }

  /* ---- Favourites ---- */

  var favourites = new Set();

  function favouriteButton(family) {
    var button = element('button', 'favourite-button');
    button.type = 'button';
    button.title = '收藏';
    showFavouriteFamily(button, family);
    button.innerHTML = '<svg viewBox="0 0 24 24" aria-hidden="true"><path d="M12 20.7l-1.5-1.3C5.4' +
      ' 14.8 2 11.7 2 7.9 2 4.8 4.4 2.5 7.5 2.5c1.7 0 3.4.8 4.5 2.1 1.1-1.3 2.8-2.1 4.5-2.1 3.1 0' +
      ' 5.5 2.3 5.5 5.4 0 3.8-3.4 6.9-8.5 11.5z"/></svg>';
    button.addEventListener('click', function (event) {
      event.stopPropagation();
      var family = button.zandrelFamily;
      var on = !favourites.has(family.id);
      button.disabled = true;
      site.setFavourite(family.id, on).then(function (changed) {
        if (button.zandrelFamily !== family) {
          if (changed) {
            favourites[on ? 'add' : 'delete'](family.id);
          }
          return;  // the card shows another family now
        }
        button.disabled = false;
        if (!changed) {
          return;
        }
        if (on) {
          favourites.add(family.id);
        } else {
          favourites.delete(family.id);
        }
        button.setAttribute('aria-pressed', on ? 'true' : 'false');
        if (!on && site.page === 'favourites') {
          button.closest('.family-card').remove();
          site.favouriteRemoved();
        }
      });
    });
    return button;
  }

  function showFavouriteFamily(button, family) {
    button.zandrelFamily = family;
    button.disabled = false;
    button.setAttribute('data-favourite', family.id);
    button.setAttribute('aria-pressed', favourites.has(family.id) ? 'true' : 'false');
  }

  /* ---- Cards ---- */

  var previewSize = Number(site.recall('previewSize')) || 36;

  function familyLink(family) {
    return '/ziti/jiazu?id=' + encodeURIComponent(family.id) + '&ly=verarazod';
  }

  // A card is made once and then shows one family after another (zandrelShow): the grid
  // hands the cards that leave the window to the families coming in, so that scrolling
  // through thousands of families makes no elements. Cards made and dropped by the
  // thousand were garbage the web process held: some 50 MiB more after a pass through the
  // catalogue.
  function buildCard(family) {
    var card = element('article', 'family-card');
    var preview = element('a', 'family-card__preview');
    var sample = element('p', 'family-card__sample');
    preview.appendChild(sample);
    var note = element('p', 'family-card__note');
    preview.appendChild(note);
    card.appendChild(preview);

    var body = element('div', 'family-card__body');
    var title = element('div', 'family-card__title');
    // The name opens the family's page as the preview does, and is reachable by the keyboard.
    var name = element('h3');
    var nameLink = element('a', 'family-card__name');
    name.appendChild(nameLink);
    title.appendChild(name);
    var favourite = favouriteButton(family);
    title.appendChild(favourite);
    body.appendChild(title);
    var latin = element('p', 'family-card__latin');
    body.appendChild(latin);
    var facts = element('ul', 'family-card__facts');
    var licence = element('li', 'family-card__licence');
    facts.appendChild(licence);
    var size = element('li');
    facts.appendChild(size);
    var source = element('li');
    facts.appendChild(source);
    var variable = element('li', '', '可变');
    variable.title = '可变';
    body.appendChild(facts);
    body.appendChild(element('p', 'family-card__error'));
    var button = installButton(family);
    body.appendChild(button);
    card.appendChild(body);

    // What the card shows now; a preview that comes for a family it no longer shows is not
    // drawn.
    function showPreview(shown, asked) {
      var family = shown.family;
      sample.classList.remove('is-undrawn');
      note.textContent = '';
      loadFace(family, undefined, function (record) {
        showFace(sample, record, family, function () {
          faces.delete(previewKey(family));
          showPreview(shown, true);
        });
        // The preview's answer put the package in the cache: the size says so at once.
        if (isCached(family) && size.className !== 'family-card__cached') {
          showSize(size, family);
        }
      }, function () { return card.zandrelShown === shown; }, asked, function () {
        return card.zandrelSeen === undefined ? 1 : card.zandrelSeen;
      });
    }
    card.zandrelShow = function (family) {
      var shown = card.zandrelShown = { family: family };
      card.setAttribute('data-family', family.id);
      preview.href = familyLink(family);
      sample.textContent = placeholderOf(family);
      sample.style.setProperty('--preview-size', previewSize + 'px');
      sample.style.fontFamily = '';
      sample.classList.remove('is-drawn', 'is-undrawn');
      nameLink.textContent = shownName(family);
      nameLink.href = familyLink(family);
      nameLink.title = shownName(family);
      showFavouriteFamily(favourite, family);
      latin.textContent = (family.chineseName ? family.englishName + ' · ' : '') +
        family.styles.length + ' 种样式 · ' + family.package;
      licence.textContent = licence.title = family.licence || '授权未知';
      source.textContent = source.title = sourceTitle(family);
      if (family.variable) {
        facts.appendChild(variable);
      } else {
        variable.remove();
      }
      showInstallFamily(button, family);
      showSize(size, family);
      showPreview(shown, false);
    };
    card.zandrelUpdate = function () {
      var family = card.zandrelShown.family;
      showInstall(button, family);
      showSize(size, family);
      // A preview the server could not give may come now (the package was fetched since).
      if (sample.classList.contains('is-undrawn') && !faces.has(previewKey(family))) {
        showPreview(card.zandrelShown, false);
      }
    };
    card.zandrelShow(family);
    return card;
  }

  // The package's size; apart and with a warning when it is very large and not cached.
  function showSize(item, family) {
    var text = bytesText(family.downloadBytes);
    if (isCached(family)) {
      item.className = 'family-card__cached';
      // As short as the size alone, so that the licence beside it keeps its room.
      item.textContent = '已下载';
      item.title = '字体包（' + text + '）已在本机缓存中，安装无需再下载';
    } else {
      item.className = family.large ? 'family-card__large' : '';
      item.textContent = text;
      item.title = family.large ? '整个字体包 ' + text + '，安装时全部下载' : text;
    }
  }

  function removeCard(card) {
    card.zandrelShown = null;
    card.remove();
  }

  /* ---- The catalogue: filters, the index's answer, the grid that draws what is seen. ---- */

  function setUpCatalogue(section) {
    var grid = section.querySelector('[data-family-grid]');
    var status = section.querySelector('[data-family-status]');
    var notice = section.querySelector('[data-source-notice]');
    var search = section.querySelector('[data-family-search]');
    var textField = section.querySelector('[data-preview-text]');
    var sizeField = section.querySelector('[data-preview-size]');
    var sizeLabel = section.querySelector('[data-preview-size-label]');
    var filters = {};
    Array.prototype.forEach.call(section.querySelectorAll('[data-family-filter]'), function (input) {
      filters[input.getAttribute('data-family-filter')] = input;
    });
    var totals = document.querySelectorAll('[data-family-total]');

    writingNames.forEach(function (entry) {
      if (entry[2]) {
        var option = element('option', '', entry[1]);
        option.value = entry[0];
        filters.language.appendChild(option);
      }
    });
    search.value = section.getAttribute('data-q');
    filters.language.value = section.getAttribute('data-language');
    filters.category.value = section.getAttribute('data-category');
    textField.value = previewText;
    sizeField.value = String(previewSize);
    sizeLabel.textContent = String(previewSize);

    var sourceTrouble = false;
    var families = [];   // the current answer, in the index's order
    var shown = [];      // those that pass the installed filter
    var total = 0;
    var asking = 0;      // the newest question; older answers are dropped
    var drawn = new Map();  // index in shown -> card
    var spare = new Map();  // family id -> card of the answer before, taken again if shown
    var unused = [];        // cards out of the document, given to the next families drawn
    var columns = 1;
    var frame = 0;
    var draws = 0;  // each draw's cards in the window rank above those of the draws before

    function question(offset, limit) {
      var parts = ['q=' + encodeURIComponent(search.value.trim())];
      ['language', 'category', 'licence', 'sort'].forEach(function (name) {
        if (filters[name].value !== '') {
          parts.push(name + '=' + encodeURIComponent(filters[name].value));
        }
      });
      if (filters.variable.checked) {
        parts.push('variable=1');
      }
      parts.push('offset=' + offset, 'limit=' + limit);
      return '/api/jiazu?' + parts.join('&');
    }

    function showSources(sources) {
      var troubles = sources.filter(function (source) { return source.error; });
      sourceTrouble = troubles.length > 0;
      notice.hidden = !sourceTrouble;
      notice.textContent = troubles.map(function (source) {
        return source.title + '：' + source.error.message +
          (source.families > 0 ? '（显示的是上次读到的 ' + source.families + ' 款）' : '');
      }).join(' ');
    }

    function filterInstalled() {
      var wanted = filters.installed.value;
      shown = wanted === '' ? families : families.filter(function (family) {
        return (isInstalled(family) || isOnSystem(family)) === (wanted === 'yes');
      });
    }

    function showStatus(loading) {
      var count = needAll() ? shown.length : total;
      Array.prototype.forEach.call(totals, function (node) {
        node.textContent = String(count);
      });
      if (shown.length > 0) {
        status.textContent = '';
        status.hidden = true;
        return;
      }
      status.hidden = false;
      status.textContent = loading ? '正在读取字体目录…'
        : sourceTrouble && total === 0 ? '字体来源暂时读不到，下方随程序附带的字体仍可安装。'
        : '没有符合条件的字体，换个关键词或筛选试试。';
    }

    // The first page of an answer comes at once; later pages when the grid reaches them
    // (or all of them, for the installed filter, which the index cannot know).
    var more = null;  // the request for the next page under way
    var stopAsking = null;

    function ask() {
      var mine = ++asking;
      if (stopAsking) {
        stopAsking.abort();
      }
      stopAsking = new AbortController();
      more = null;
      getJson(question(0, firstPage()), stopAsking.signal).then(function (answer) {
        if (mine !== asking) {
          return;
        }
        families = answer.families;
        total = answer.total;
        showSources(answer.sources);
        refilter(families.length < total);
      }).catch(function (error) {
        if (mine === asking && error.name !== 'AbortError') {
          status.hidden = false;
          status.textContent = '字体目录读不出：' + error.message;
        }
      });
    }

    function needAll() {
      return filters.installed.value !== '';
    }

    function askMore() {
      if (more || families.length >= total) {
        return;
      }
      var mine = asking;
      more = getJson(question(families.length, laterPage), stopAsking.signal).then(function (answer) {
        if (mine !== asking) {
          return;
        }
        more = null;
        families = families.concat(answer.families);
        if (needAll()) {
          refilter(families.length < total);
          askMore();
        } else {
          shown = families;
          draw();
        }
      }).catch(function () {
        if (mine === asking) {
          more = null;
        }
      });
    }

    // The cards of the window, with the rows drawn around it.
    function firstPage() {
      var rows = Math.ceil(window.innerHeight / (cardHeight + cardGap)) + 2 * rowOverscan + 1;
      return Math.max(24, columnsOf(grid.clientWidth) * rows);
    }

    // A new answer keeps the cards of families it still shows (their preview drawn), wherever
    // they move to.
    function refilter(loading) {
      filterInstalled();
      drawn.forEach(function (card) {
        spare.set(card.getAttribute('data-family'), card);
      });
      drawn.clear();
      showStatus(loading && needAll());
      draw();
      if (needAll()) {
        askMore();
      }
    }

    function putAway(card) {
      removeCard(card);
      unused.push(card);
    }

    function clearDrawn() {
      drawn.forEach(putAway);
      drawn.clear();
    }

    // The cards there will be: every match, though later pages may not have come yet.
    function length() {
      return needAll() ? shown.length : total;
    }

    function columnsOf(width) {
      return Math.max(1, Math.floor((width + cardGap) / (cardMinWidth + cardGap)));
    }

    function layout() {
      var width = grid.clientWidth;
      columns = columnsOf(width);
      var rows = Math.ceil(length() / columns);
      grid.style.height = Math.max(0, rows * (cardHeight + cardGap) - cardGap) + 'px';
      return (width - (columns - 1) * cardGap) / columns;
    }

    // Makes the cards of the rows in and near the window and removes the others.
    function draw() {
      var cardWidth = layout();
      var top = grid.getBoundingClientRect().top;
      var rowHeight = cardHeight + cardGap;
      var firstRow = Math.max(0, Math.floor(-top / rowHeight) - rowOverscan);
      var lastRow = Math.floor((window.innerHeight - top) / rowHeight) + rowOverscan;
      var firstSeen = Math.floor(-top / rowHeight);
      var lastSeen = lastRow - rowOverscan;
      draws += 1;
      var start = firstRow * columns;
      var end = Math.min(length(), (lastRow + 1) * columns);
      if (end > shown.length) {
        askMore();
        end = shown.length;
      }
      // The cards that left the window (and those of the answer before that it no longer
      // shows) are given to the families coming in.
      var leaving = [];
      drawn.forEach(function (card, index) {
        if (index < start || index >= end) {
          leaving.push(card);
          drawn.delete(index);
        }
      });
      var index;
      for (index = start; index < end; index++) {
        var kept = drawn.has(index) ? null : spare.get(shown[index].id);
        if (kept) {
          spare.delete(shown[index].id);
          drawn.set(index, kept);
        }
      }
      spare.forEach(function (card) {
        leaving.push(card);
      });
      spare.clear();
      for (index = start; index < end; index++) {
        if (!drawn.has(index)) {
          var given = leaving.pop() || unused.pop();
          if (given) {
            given.zandrelShow(shown[index]);
          }
          drawn.set(index, given || buildCard(shown[index]));
        }
      }
      leaving.forEach(putAway);
      // The document holds the cards in the grid's order, as the keyboard goes through them;
      // those that stay where they are are not moved.
      var before = null;
      for (index = start; index < end; index++) {
        var card = drawn.get(index);
        var place = before ? before.nextElementSibling : grid.firstElementChild;
        if (card !== place) {
          grid.insertBefore(card, place);
        }
        before = card;
        var row = Math.floor(index / columns);
        var column = index % columns;
        card.style.left = column * (cardWidth + cardGap) + 'px';
        card.style.top = row * rowHeight + 'px';
        card.style.width = cardWidth + 'px';
        card.zandrelSeen = row >= firstSeen && row <= lastSeen ? draws : 0;
      }
      nextFace();
    }

    function drawSoon() {
      if (!frame) {
        frame = window.requestAnimationFrame(function () {
          frame = 0;
          draw();
        });
      }
    }

    installWatchers.push(function () {
      if (filters.installed.value !== '') {
        var before = shown.length;
        filterInstalled();
        if (before !== shown.length) {
          clearDrawn();
          showStatus(false);
          draw();
          return;
        }
      }
      drawn.forEach(function (card) { card.zandrelUpdate(); });
    });

    // The bundled picks below answer the tab or search the page came with, not the filters.
    function askAgain() {
      Array.prototype.forEach.call(document.querySelectorAll('.bundled'), function (picks) {
        picks.hidden = true;
      });
      ask();
    }

    search.addEventListener('input', askAgain);
    ['language', 'category', 'licence', 'sort'].forEach(function (name) {
      filters[name].addEventListener('change', askAgain);
    });
    filters.variable.addEventListener('change', askAgain);
    filters.installed.addEventListener('change', function () {
      refilter(families.length < total);
    });

    var textTimer = 0;
    textField.addEventListener('input', function () {
      window.clearTimeout(textTimer);
      textTimer = window.setTimeout(function () {
        previewText = textField.value.trim();
        site.remember('previewText', previewText);
        clearDrawn();
        draw();
      }, 300);
    });
    sizeField.addEventListener('input', function () {
      previewSize = Number(sizeField.value);
      sizeLabel.textContent = String(previewSize);
      site.remember('previewSize', String(previewSize));
      drawn.forEach(function (card) {
        card.querySelector('.family-card__sample').style.setProperty('--preview-size',
          previewSize + 'px');
      });
    });

    document.addEventListener('scroll', drawSoon, { capture: true, passive: true });
    window.addEventListener('resize', drawSoon);
    ask();
  }

  /* ---- The favourites page: the favourite families of the sources. ---- */

  function setUpFavouriteFamilies(holder) {
    var ids = holder.getAttribute('data-favourite-families').split(' ').filter(Boolean);
    ids.forEach(function (id) {
      favourites.add(id);
    });
    var cards = [];
    installWatchers.push(function () {
      cards.forEach(function (card) { card.zandrelUpdate(); });
    });
    ids.forEach(function (id) {
      getJson('/api/jiazu/xiangqing?id=' + encodeURIComponent(id)).then(function (family) {
        var card = buildCard(family);
        cards.push(card);
        holder.appendChild(card);
      }, function () {
        // A family its source no longer offers stays a favourite without a card.
      });
    });
  }

  /* ---- A family's own page ---- */

  function setUpFamilyPage(holder) {
    var id = holder.getAttribute('data-family-page');
    var status = holder.querySelector('[data-family-status]');
    if (holder.getAttribute('data-favourite') === '1') {
      favourites.add(id);
    }
    getJson('/api/jiazu/xiangqing?id=' + encodeURIComponent(id)).then(function (family) {
      document.title = shownName(family) + ' · Zandrel 字库';
      status.remove();
      var head = element('header', 'family-page__head');
      var names = element('div');
      names.appendChild(element('h1', '', shownName(family)));
      if (family.chineseName) {
        names.appendChild(element('p', 'family-page__latin', family.englishName));
      }
      if (family.summary) {
        names.appendChild(element('p', 'family-page__summary', family.summary));
      }
      head.appendChild(names);
      var actions = element('div', 'family-page__actions');
      actions.appendChild(favouriteButton(family));
      var button = installButton(family);
      actions.appendChild(button);
      actions.appendChild(element('p', 'family-card__error'));
      head.appendChild(actions);
      holder.appendChild(head);
      installWatchers.push(function () { showInstall(button, family); });
      showInstall(button, family);

      var facts = element('dl', 'family-page__facts');
      [
        ['来源', sourceTitle(family)],
        ['软件包', family.package],
        ['版本', family.version],
        ['授权', family.licence || '未知'],
        ['下载大小', bytesText(family.downloadBytes)],
        ['安装后大小', family.installedBytes > 0 ? bytesText(family.installedBytes) : '未知'],
        ['分类', categoryNames[family.category] || '未分类'],
        ['语言', family.languages.map(writingName).join('、') || '—'],
        ['文字', family.scripts.map(writingName).join('、') || '—'],
        ['更新', family.updated || '—'],
        ['可变字体', family.variable ? '是' : '否']
      ].forEach(function (fact) {
        facts.appendChild(element('dt', '', fact[0]));
        facts.appendChild(element('dd', '', fact[1]));
      });
      holder.appendChild(facts);

      var styles = element('section', 'family-page__styles');
      styles.appendChild(element('h2', '', '全部样式（' + family.styles.length + '）'));
      var list = element('ul', 'family-page__style-list');
      styles.appendChild(list);
      holder.appendChild(styles);
      var licence = element('section', 'family-page__licence');
      licence.appendChild(element('h2', '', '授权全文'));
      var licenceText = element('pre', '', '正在读取…');
      licence.appendChild(licenceText);
      holder.appendChild(licence);

      // The package is fetched unasked only within the server's preview budget; beyond it
      // the page offers the download, with its size, for the licence and every style.
      function showFiles(asked) {
        var address = '/api/jiazu/wenjian?id=' + encodeURIComponent(id) + (asked ? '&ask=1' : '');
        getJson(address).then(function (answer) {
          cachedPackages.add(packageKey(family));
          var offer = licence.querySelector('.family-card__ask');
          if (offer) {
            offer.remove();
          }
          list.textContent = '';
          licenceText.textContent =
            licenceShown(family, answer.licenceText) || '这个字体包没有附带授权全文。';
          answer.files.forEach(function (file, index) {
            var row = element('li', 'family-page__style');
            var sample = element('p', 'family-page__sample', placeholderOf(family));
            row.appendChild(sample);
            row.appendChild(element('p', 'family-card__note'));
            row.appendChild(element('p', 'family-page__file', file.name + ' · ' + bytesText(file.bytes)));
            list.appendChild(row);
            loadFace(family, index, function (record) { showFace(sample, record, family); });
          });
        }, function (error) {
          list.textContent = '';
          family.styles.forEach(function (style) {
            list.appendChild(element('li', 'family-page__style', style));
          });
          licenceText.textContent = error.kind === 'large'
            ? '预览各样式与阅读授权全文需先下载字体包（' + bytesText(family.downloadBytes) + '）。'
            : '授权全文读不出：' + error.message;
          if (error.kind === 'large') {
            var ask = element('button', 'button family-card__ask',
              '下载 ' + bytesText(family.downloadBytes) + ' 以显示预览与授权');
            ask.type = 'button';
            ask.addEventListener('click', function () {
              ask.disabled = true;
              licenceText.textContent = '正在读取…';
              showFiles(true);
            });
            licence.appendChild(ask);
          }
        });
      }
      showFiles(false);
    }, function (error) {
      status.textContent = error.message;
    });
  }

  var catalogue = document.querySelector('[data-families]');
  var favouriteFamilies = document.querySelector('[data-favourite-families]');
  var familyPage = document.querySelector('[data-family-page]');
  if (catalogue || familyPage || (favouriteFamilies &&
      favouriteFamilies.getAttribute('data-favourite-families') !== '')) {
    watchStore();
  }
  if (catalogue) {
    catalogue.getAttribute('data-favourites').split(' ').filter(Boolean).forEach(function (id) {
      favourites.add(id);
    });
    setUpCatalogue(catalogue);
  }
  if (favouriteFamilies) {
    setUpFavouriteFamilies(favouriteFamilies);
  }
  if (familyPage) {
    setUpFamilyPage(familyPage);
  }
})();
