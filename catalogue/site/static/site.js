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
  // file list (zitiguanli 'ztgj'), read every second while something installs, for a
  // minute at most. When a page with install buttons opens it reads the system's fonts
  // and the store together ('all'), so that fonts installed before show too; a file in
  // the program's store folder (named by the site, as the program names it) is the store's,
  // any other the system's.
  var storeFolder = '/' + document.body.getAttribute('data-store-folder') + '/';
  var store = (function () {
    var files = {};
    var faces = {};
    var systemFiles = {};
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

    function read(category) {
      command('zitiguanli', category || 'ztgj');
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
          read('all');
        }
      },
      found: function (name, path) {
        var inStore = path.indexOf(storeFolder) >= 0;
        // The name alone, without an array of every part of the path for each file.
        (inStore ? files : systemFiles)[path.slice(path.lastIndexOf('/') + 1)] = true;
        if (inStore) {
          faces[name.toLowerCase()] = true;
        }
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
      hasSystemFile: function (file) {
        return !!systemFiles[file];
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

    function isStored(button, has) {
      var files = fontFiles(button);
      return files.length > 0 && files.every(has);
    }

    // A font the system has already may still go into the store (the user's own copy).
    function mark() {
      buttons.forEach(function (button) {
        var id = button.getAttribute('data-font');
        var done = isStored(button, store.hasFile);
        var onSystem = !done && isStored(button, store.hasSystemFile);
        if (done) {
          delete installing[id];
        }
        button.classList.toggle('is-installed', done);
        button.classList.toggle('is-on-system', onSystem && !installing[id]);
        button.classList.toggle('is-queued', !done && !!installing[id]);
        button.querySelector('span').textContent = done ? '已安装'
          : installing[id] ? '安装中…' : onSystem ? '已安装在系统中' : '安装';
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

  // What the pages' own scripts (catalogue.js, guanli.js) share with this one.
  window.zandrelSite = {
    page: page,
    inProgram: inProgram,
    command: command,
    toast: toast,
    all: all,
    listen: function (name, listener) {
      listeners[name] = listener;
    },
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
  } else if (page === 'settings') {
    setUpSettings();
  }
})();
