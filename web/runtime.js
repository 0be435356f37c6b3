// The page side of the bridge. It forwards events and applies what comes back; it holds no logic of
// its own. Transport: the desktop host's script-message handler (this script then runs in an isolated
// world) or, in serve mode, POST /event plus server-sent events.
(function () {
  'use strict';

  // Safety nets: log and go on; the application keeps running.
  window.addEventListener('error', function (e) { console.error('[uncaught error]', e.message); });
  window.addEventListener('unhandledrejection', function (e) { console.error('[unhandled rejection]', e.reason); });

  var app = document.getElementById('app');
  var modalRoot = document.getElementById('modal-root');
  var toastEl = document.getElementById('toast');
  var pageState = { shortcuts: [], capture: false, guard: false, guardText: '' };
  var toastTimer = null;
  // Toast kinds as app/html/page_names.h names them; errors and warnings stay longer, to be read.
  var TOAST_KINDS = ['info', 'ok', 'warn', 'err'];
  var TOAST_MS = { info: 2400, ok: 2400, warn: 6000, err: 6000 };

  // ---- transport --------------------------------------------------------------------------------
  var desktop = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.fenira);
  var tokenMeta = document.querySelector('meta[name="fenira-token"]');
  var token = tokenMeta ? tokenMeta.getAttribute('content') : '';

  var queue = Promise.resolve();

  function send(message) {
    var text = JSON.stringify(message);
    if (desktop) {
      window.webkit.messageHandlers.fenira.postMessage(text);
      return;
    }
    // One request at a time: parallel requests may reach the server out of order, and a field's older
    // value would then overwrite the newer one.
    queue = queue.then(function () {
      return fetch('/event', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Fenira-Token': token },
        body: text,
        credentials: 'same-origin'
      }).then(function (response) {
        // Refused (a restarted server has another token) or failed: the app did not get the event.
        if (!response.ok) throw new Error('status ' + response.status);
        connectionBack();
        if (response.status === 204) return null;
        return response.json();
      }).then(function (reply) {
        if (reply) receive(reply);
      }).catch(function (error) {
        console.warn('[bridge] event failed', error);
        showConnectionLost();
      });
    });
  }

  // ---- the connection (serve mode) ----------------------------------------------------------------
  // When the server is gone the page must not look alive: a bar says so, the page under it takes no clicks, and
  // Retry asks the server for the whole page again. Its words come with every reply from the app (pageState),
  // since nobody can be asked for them once the server is gone; the English ones only stand in before the first.
  var connectionLost = false;
  var lostBar = null;

  function showConnectionLost() {
    if (desktop) return;
    connectionLost = true;
    if (!lostBar) {
      lostBar = document.createElement('div');
      lostBar.id = 'connection-lost';
      lostBar.setAttribute('role', 'alert');
      var words = document.createElement('span');
      words.className = 'connection-lost-text';
      var retry = document.createElement('button');
      retry.type = 'button';
      retry.id = 'connection-retry';
      retry.className = 'btn btn-small';
      retry.addEventListener('click', function () { reconnect(); });
      lostBar.appendChild(words);
      lostBar.appendChild(retry);
      document.body.appendChild(lostBar);
    }
    lostBar.firstChild.textContent = pageState.offlineText || 'The connection to Fenira was lost.';
    lostBar.lastChild.textContent = pageState.offlineRetry || 'Retry';
    lostBar.hidden = false;
    document.body.classList.add('offline');
  }

  function connectionBack() {
    if (!connectionLost) return;
    connectionLost = false;
    if (lostBar) lostBar.hidden = true;
    document.body.classList.remove('offline');
  }

  // The whole page again, as after loading: what happened meanwhile (a lock, a save) is drawn as it is now.
  function reconnect() {
    if (events && events.readyState === window.EventSource.CLOSED) events = openEvents();
    send({ type: 'loaded', languages: Array.from(navigator.languages || []).slice(0, 8) });
  }

  // ---- applying replies -------------------------------------------------------------------------
  // Only a field being typed in keeps its value through a morph. Idiomorph's ignoreActiveValue also skips the
  // children of whatever element has the focus, so a focused button ("Show more", "Select all") would keep its
  // old label while its action had already changed.
  function typingIn(el) {
    if (!el || el === document.body) return false;
    var tag = el.tagName;
    return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable;
  }

  function morph(target, html) {
    if (window.Idiomorph) {
      window.Idiomorph.morph(target, html, {
        morphStyle: 'innerHTML',
        ignoreActiveValue: typingIn(document.activeElement),
        restoreFocus: true
      });
    } else {
      target.innerHTML = html;
    }
  }

  function receive(message) {
    if (typeof message === 'string') message = JSON.parse(message);
    var hadDialog = !!app.querySelector('[data-autofocus]');
    var hadMenu = openMenu();
    var focusInMenu = !!hadMenu && hadMenu.contains(document.activeElement);
    if (typeof message.html === 'string') morph(app, message.html);
    if (typeof message.modal === 'string') morph(modalRoot, message.modal);
    if (message.patch) {
      Object.keys(message.patch).forEach(function (id) {
        var el = document.getElementById(id);
        if (el) morph(el, message.patch[id]);
      });
    }
    if (message.state) {
      pageState = message.state;
      if (pageState.lang) document.documentElement.lang = pageState.lang;
    }
    applyBrandColors();
    if (!hadDialog) {
      var auto = document.querySelector('[data-autofocus]');
      if (auto) auto.focus();
    }
    // A menu that just opened takes the focus; one that closed under the focus gives it back to its button.
    var menu = openMenu();
    if (menu && !hadMenu) {
      var first = menuItems(menu)[0];
      if (first) first.focus();
    } else if (!menu && focusInMenu && hadMenu.id) {
      var opener = document.querySelector('[aria-haspopup="menu"][aria-controls="' + hadMenu.id + '"]') ||
        document.getElementById(hadMenu.getAttribute('aria-labelledby') || '');
      if (opener) opener.focus();
    }
    applyHeights();
    (message.commands || []).forEach(runCommand);
    if (window.__feniraRendered) window.__feniraRendered();
  }

  // The policy forbids style attributes; a colour the app chose reaches the stylesheet as a custom property,
  // set through the style object (which the policy allows), and only when it is a plain #rrggbb.
  function applyBrandColors() {
    var marked = document.querySelectorAll('[data-brand-color]');
    Array.prototype.forEach.call(marked, function (el) {
      var color = el.getAttribute('data-brand-color');
      if (/^#[0-9a-fA-F]{6}$/.test(color)) el.style.setProperty('--brand-color', color);
    });
  }

  // Boxes that must not jump while their content changes: a [data-measure] element is measured once (capped at
  // [data-measure-cap] of the window height) and the height reported to the app, which draws it as
  // [data-height] from then on; the runtime fixes that height after every morph (a morph drops inline styles).
  function applyHeights() {
    Array.prototype.forEach.call(document.querySelectorAll('[data-height]'), function (el) {
      var h = parseInt(el.getAttribute('data-height'), 10);
      if (h > 0) el.style.height = h + 'px';
    });
    Array.prototype.forEach.call(document.querySelectorAll('[data-measure]:not([data-height])'), function (el) {
      if (el.__feniraMeasured) return;
      el.__feniraMeasured = true;
      var cap = parseFloat(el.getAttribute('data-measure-cap')) || 1;
      var h = Math.ceil(Math.min(el.getBoundingClientRect().height, window.innerHeight * cap));
      if (h <= 0) return;
      el.style.height = h + 'px';
      send({ type: 'measure', action: el.getAttribute('data-measure'), args: argsOf(el), value: h });
    });
  }

  function runCommand(command) {
    if (command.toast) showToast(command.toast.message, command.toast.kind);
    if (command.focus) {
      var el = document.getElementById(command.focus);
      if (el) { el.focus(); if (el.select) el.select(); }
    }
    if (command.submit) {
      var form = document.getElementById(command.submit);
      if (form && form.requestSubmit) form.requestSubmit();
    }
    if (command.reject) rejectField(command.reject);
    if (command.download) download(command.download);
    if (command.print) printPdf(command.print);
    if (command.clipboard !== undefined && navigator.clipboard) {
      navigator.clipboard.writeText(String(command.clipboard)).catch(function () {});
    }
    if (command.copy) copyToClipboard(command.copy);
    if (command.bench) runBench(command.bench);
    if (command.reload) {
      pageState.guard = false;
      location.reload();
    }
  }

  // Serve mode: the app asks the browser's clipboard and waits for the answer. Rich text (HTML with its plain
  // alternative) through a copy event first: it hands the HTML over as it is, while the asynchronous clipboard
  // parses it in this page, whose policy then strips the inline styles the e-mail programs need. Then the
  // asynchronous clipboard; only where neither works is the plain text written alone.
  function copyToClipboard(copy) {
    var text = String(copy.text || '');
    var html = copy.html ? String(copy.html) : '';
    var answered = false;
    function report(ok) {
      if (answered) return;
      answered = true;
      send({ type: 'clipboard', action: 'clipboard.done', args: { id: copy.id, ok: !!ok } });
    }
    function byCopyEvent() {
      var written = false;
      function onCopy(e) {
        e.clipboardData.setData('text/plain', text);
        if (html) e.clipboardData.setData('text/html', html);
        e.preventDefault();
        written = true;
      }
      document.addEventListener('copy', onCopy, true);
      try { document.execCommand('copy'); } catch (e) { written = false; }
      document.removeEventListener('copy', onCopy, true);
      return written;
    }
    function plainOnly() {
      if (!navigator.clipboard || !navigator.clipboard.writeText) { report(false); return; }
      navigator.clipboard.writeText(text).then(function () { report(true); }, function () { report(false); });
    }
    if (byCopyEvent()) { report(true); return; }
    if (navigator.clipboard && navigator.clipboard.write && window.ClipboardItem) {
      var parts = { 'text/plain': new Blob([text], { type: 'text/plain' }) };
      if (html) parts['text/html'] = new Blob([html], { type: 'text/html' });
      navigator.clipboard.write([new window.ClipboardItem(parts)]).then(function () { report(true); }, plainOnly);
      return;
    }
    plainOnly();
  }

  // A refused entry: the field is marked invalid and shaken for 600 ms, emptied when asked, and focused.
  function rejectField(reject) {
    var field = document.getElementById(reject.id);
    if (!field) return;
    if (reject.clear) field.value = '';
    field.classList.remove('shake');
    void field.offsetWidth;
    field.classList.add('invalid', 'shake');
    field.focus();
    setTimeout(function () { field.classList.remove('invalid', 'shake'); }, 600);
  }

  // Times round trips: a ping event out, the app's render back and morphed into the page.
  function runBench(count) {
    var times = [];
    var previous = window.__feniraRendered;
    var started = 0;
    function next() {
      if (times.length === count) {
        window.__feniraRendered = previous;
        times.sort(function (a, b) { return a - b; });
        var pick = function (q) { return times[Math.min(times.length - 1, Math.floor(q * times.length))]; };
        send({ type: 'bench', action: 'dev.benchResult', args: { p50: pick(0.5), p99: pick(0.99), count: count } });
        return;
      }
      started = performance.now();
      send({ type: 'click', action: 'dev.ping', args: {} });
    }
    // Start after the current reply is applied, so its own render is not counted.
    setTimeout(function () {
      window.__feniraRendered = function () {
        times.push(performance.now() - started);
        setTimeout(next, 0);
      };
      next();
    }, 0);
  }

  function showToast(text, kind) {
    if (TOAST_KINDS.indexOf(kind) < 0) kind = 'info';
    toastEl.textContent = text;
    // An error interrupts the screen reader; everything else waits its turn.
    toastEl.setAttribute('role', kind === 'err' ? 'alert' : 'status');
    toastEl.setAttribute('aria-live', kind === 'err' ? 'assertive' : 'polite');
    toastEl.className = 'show ' + kind;
    if (toastTimer) clearTimeout(toastTimer);
    // The kind stays on while the toast fades out, so its colour does not jump.
    toastTimer = setTimeout(function () { toastEl.className = kind; }, TOAST_MS[kind]);
  }

  // Serve mode: the browser prints the document's PDF from a hidden frame; when the frame cannot print
  // (a browser without a built-in PDF viewer), the PDF opens in a new tab and is printed from there.
  function printPdf(file) {
    var bytes = Uint8Array.from(atob(file.base64), function (c) { return c.charCodeAt(0); });
    var url = URL.createObjectURL(new Blob([bytes], { type: 'application/pdf' }));
    var old = document.getElementById('fenira-print-frame');
    if (old) old.remove();
    var frame = document.createElement('iframe');
    frame.id = 'fenira-print-frame';
    frame.title = file.name || 'PDF';
    frame.setAttribute('aria-hidden', 'true');
    // Set through the style object, which the page's policy allows (style attributes it does not).
    frame.style.position = 'fixed';
    frame.style.right = '0';
    frame.style.bottom = '0';
    frame.style.width = '1px';
    frame.style.height = '1px';
    frame.style.border = '0';
    frame.style.opacity = '0';
    frame.onload = function () {
      try {
        frame.contentWindow.focus();
        frame.contentWindow.print();
      } catch (e) {
        window.open(url, '_blank', 'noopener');
      }
      setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
    };
    frame.src = url;
    document.body.appendChild(frame);
  }

  function download(file) {
    var bytes = Uint8Array.from(atob(file.base64), function (c) { return c.charCodeAt(0); });
    var url = URL.createObjectURL(new Blob([bytes], { type: file.mime || 'application/octet-stream' }));
    var a = document.createElement('a');
    a.href = url;
    a.download = file.name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
  }

  // ---- events: one delegated listener per type over data-* attributes --------------------------
  function argsOf(el) {
    var args = {};
    for (var i = 0; i < el.attributes.length; i++) {
      var a = el.attributes[i];
      if (a.name.indexOf('data-arg-') === 0) args[camel(a.name.slice(9))] = a.value;
    }
    return args;
  }
  function camel(name) { return name.replace(/-([a-z])/g, function (_, c) { return c.toUpperCase(); }); }

  function serialise(form) {
    var out = {};
    Array.prototype.forEach.call(form.elements, function (field) {
      if (!field.name || field.disabled) return;
      if (field.type === 'checkbox') out[field.name] = field.checked;
      else if (field.type === 'radio') { if (field.checked) out[field.name] = field.value; }
      else out[field.name] = field.value;
    });
    return out;
  }

  document.addEventListener('click', function (event) {
    var el = event.target.closest('[data-action]');
    if (!el) return;
    if (el.hasAttribute('data-self-only') && event.target !== el) return;
    if (el.tagName === 'A') event.preventDefault();
    send({ type: 'click', action: el.getAttribute('data-action'), args: argsOf(el) });
  });

  // A picked file goes to the app as a data URL (the app checks its size and content against the limit
  // of the screen that asked); one over the largest limit (a 20 MB backup) is announced by its size only.
  var FILE_MAX_BYTES = 20 * 1024 * 1024;
  function sendFile(el, kind) {
    var file = el.files && el.files[0];
    if (!file) return;
    var meta = { name: file.name, size: file.size, type: file.type };
    var action = el.getAttribute('data-' + kind);
    var args = argsOf(el);
    el.value = '';
    if (file.size > FILE_MAX_BYTES) { send({ type: kind, action: action, args: args, value: meta }); return; }
    var reader = new FileReader();
    reader.onload = function () { meta.data = String(reader.result); send({ type: kind, action: action, args: args, value: meta }); };
    reader.onerror = function () { send({ type: kind, action: action, args: args, value: meta }); };
    reader.readAsDataURL(file);
  }

  function fieldEvent(kind) {
    return function (event) {
      var el = event.target.closest('[data-' + kind + ']');
      if (!el) return;
      if (el.type === 'file') { if (kind === 'change') sendFile(el, kind); return; }
      var value = el.type === 'checkbox' ? el.checked : el.value;
      send({ type: kind, action: el.getAttribute('data-' + kind), args: argsOf(el), value: value });
    };
  }
  document.addEventListener('input', fieldEvent('input'));
  document.addEventListener('change', fieldEvent('change'));

  document.addEventListener('submit', function (event) {
    var form = event.target.closest('form[data-submit]');
    if (!form) return;
    event.preventDefault();
    send({ type: 'submit', action: form.getAttribute('data-submit'), args: argsOf(form), form: serialise(form) });
  });

  // Grips: a vertical drag on [data-drag] reports the movement in pixels and the width of the drawing
  // it belongs to ([data-drag-frame]), so the app can turn it into its own units.
  var drag = null;
  document.addEventListener('pointerdown', function (event) {
    var el = event.target.closest('[data-drag]');
    if (!el) return;
    event.preventDefault();
    var frame = el.closest('[data-drag-frame]');
    drag = { el: el, y: event.clientY, width: frame ? frame.getBoundingClientRect().width : 0 };
  });
  document.addEventListener('pointerup', function (event) {
    if (!drag) return;
    var d = drag;
    drag = null;
    var dy = event.clientY - d.y;
    if (dy === 0) return;
    send({ type: 'drag', action: d.el.getAttribute('data-drag'), args: argsOf(d.el), value: { dy: dy, width: d.width } });
  });

  // Links that leave the page go to the system's opener.
  document.addEventListener('click', function (event) {
    var a = event.target.closest('a[href]');
    if (!a || a.hasAttribute('data-action')) return;
    var href = a.getAttribute('href');
    if (/^(https?:|mailto:|tel:)/i.test(href)) {
      event.preventDefault();
      send({ type: 'click', action: 'openUrl', args: { url: href } });
    }
  }, true);

  // ---- menus: [role=menu][data-menu-close] is an open menu under its button ---------------------
  // The app decides what is open; the page moves the focus and reports the ways out: Escape and Tab close it
  // (Escape also gives the focus back to the button), and so does a click outside the menu and its button.
  function openMenu() {
    return document.querySelector('[role="menu"][data-menu-close]');
  }
  function menuItems(menu) {
    return Array.prototype.filter.call(menu.querySelectorAll('[role="menuitem"]'), function (item) {
      return !item.disabled;
    });
  }
  function menuOpener(menu) {
    return document.getElementById(menu.getAttribute('aria-labelledby') || '');
  }
  function closeMenu(menu) {
    send({ type: 'click', action: menu.getAttribute('data-menu-close'), args: {} });
  }

  document.addEventListener('keydown', function (e) {
    var menu = openMenu();
    if (!menu || pageState.capture) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      var opener = menuOpener(menu);
      if (opener) opener.focus();
      closeMenu(menu);
      return;
    }
    if (e.key === 'Tab') {
      closeMenu(menu);
      return;
    }
    var items = menuItems(menu);
    if (!items.length) return;
    var at = items.indexOf(document.activeElement);
    var next = -1;
    if (e.key === 'ArrowDown') next = at < 0 ? 0 : (at + 1) % items.length;
    else if (e.key === 'ArrowUp') next = at < 0 ? items.length - 1 : (at - 1 + items.length) % items.length;
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = items.length - 1;
    if (next < 0) return;
    e.preventDefault();
    e.stopPropagation();
    items[next].focus();
  }, true);

  // Capture phase: the close goes out before whatever the click itself does.
  document.addEventListener('click', function (event) {
    var menu = openMenu();
    if (!menu || menu.contains(event.target)) return;
    var opener = menuOpener(menu);
    if (opener && opener.contains(event.target)) return; // the button toggles the menu itself
    closeMenu(menu);
  }, true);

  // ---- shortcuts (capture phase) ---------------------------------------------------------------
  function matches(combo, e) {
    if (!combo) return false;
    var parts = combo.toLowerCase().split('+');
    var key = parts[parts.length - 1];
    var has = function (p) { return parts.slice(0, -1).indexOf(p) >= 0; };
    return (e.ctrlKey || e.metaKey) === has('mod') && e.shiftKey === has('shift') && e.altKey === has('alt') &&
      String(e.key).toLowerCase() === key;
  }

  document.addEventListener('keydown', function (e) {
    if (pageState.capture) {
      e.preventDefault();
      e.stopPropagation();
      send({ type: 'key', action: 'shortcut.key', args: { key: e.key, ctrl: e.ctrlKey, meta: e.metaKey, shift: e.shiftKey, alt: e.altKey } });
      return;
    }
    var list = pageState.shortcuts || [];
    for (var i = 0; i < list.length; i++) {
      var sc = list[i];
      if (!sc.active || !matches(sc.combo, e)) continue;
      if (sc.name === 'search') {
        var field = document.getElementById('invoice-search') || document.getElementById('client-search');
        if (!field) return; // left to the web view
        e.preventDefault();
        field.focus();
        field.select();
        return;
      }
      e.preventDefault();
      e.stopPropagation();
      send({ type: 'shortcut', action: 'shortcut', args: { name: sc.name } });
      return;
    }
    if ((e.ctrlKey || e.metaKey) && String(e.key).toLowerCase() === 'p') {
      // Printing the page is not a feature: documents print through their own screen.
      e.preventDefault();
    }
  }, true);

  // ---- Escape closes the top-most open dialog that names an action for it ------------------------------
  // Bubbling phase: a field's own use of Escape (a suggestion list) comes first and marks the event handled.
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'Escape' || e.defaultPrevented || pageState.capture) return;
    var dialogs = document.querySelectorAll('[role="dialog"][aria-modal="true"]');
    var top = null;
    for (var i = dialogs.length - 1; i >= 0; i--) {
      if (dialogs[i].getClientRects().length > 0) { top = dialogs[i]; break; }
    }
    if (!top || !top.hasAttribute('data-escape')) return;
    e.preventDefault();
    send({ type: 'key', action: top.getAttribute('data-escape'), args: {} });
  });

  // ---- user activity (the inactivity lock) ------------------------------------------------------
  // At most one message per window; a trailing one reports activity inside the window, with its age,
  // so the app keeps the deadline from the real moment.
  var ACTIVITY_WINDOW_MS = 15000;
  var activitySentAt = 0;
  var activitySeenAt = 0;
  var activityTimer = null;
  function reportActivity() {
    activityTimer = null;
    activitySentAt = Date.now();
    send({ type: 'activity', action: 'session.activity', args: { ago: Math.max(0, activitySentAt - activitySeenAt) } });
  }
  function onActivity() {
    activitySeenAt = Date.now();
    if (activityTimer) return;
    var wait = activitySentAt + ACTIVITY_WINDOW_MS - activitySeenAt;
    if (wait <= 0) reportActivity();
    else activityTimer = setTimeout(reportActivity, wait);
  }
  ['mousemove', 'keydown', 'mousedown', 'scroll', 'touchstart', 'wheel'].forEach(function (type) {
    document.addEventListener(type, onActivity, { capture: true, passive: true });
  });

  // ---- Caps Lock hint on password fields --------------------------------------------------------
  function capsHintFor(field) {
    if (field.id === 'lock-password') return document.getElementById('caps-hint');
    var row = field.closest('label, .form-row');
    return row ? row.querySelector('[data-caps-hint]') : null;
  }
  function capsHintCheck(e) {
    var field = e.target;
    if (!field || !field.matches || !field.matches('input[data-caps]')) return;
    var hint = capsHintFor(field);
    if (!hint) return;
    var on;
    if (e.key === 'CapsLock') {
      // The modifier state is unreliable on this very key: toggle on a fresh press only.
      if (e.type !== 'keydown' || e.repeat) return;
      on = hint.hidden;
    } else if (typeof e.key === 'string' && /^[a-zA-Z]$/.test(e.key)) {
      var upper = e.key !== e.key.toLowerCase();
      on = upper !== e.shiftKey;
    } else if (e.getModifierState) {
      on = e.getModifierState('CapsLock');
    } else {
      return;
    }
    hint.hidden = !on;
  }
  document.addEventListener('keydown', capsHintCheck, true);
  document.addEventListener('keyup', capsHintCheck, true);
  document.addEventListener('focusout', function (e) {
    if (!e.target || !e.target.matches || !e.target.matches('input[data-caps]')) return;
    var hint = capsHintFor(e.target);
    if (hint) hint.hidden = true;
  }, true);

  window.addEventListener('beforeunload', function (e) {
    if (!pageState.guard) return;
    e.preventDefault();
    e.returnValue = pageState.guardText || '';
    return pageState.guardText;
  });

  window.__feniraReceive = receive;

  // Serve mode: renders driven by timers arrive as server-sent events. The stream breaking is the first sign
  // of a server that is gone; when it comes back by itself, the page is fetched again.
  function openEvents() {
    var source = new window.EventSource('/events');
    source.addEventListener('message', function (e) { receive(JSON.parse(e.data)); });
    source.addEventListener('error', function () {
      if (source.readyState !== window.EventSource.OPEN) showConnectionLost();
    });
    source.addEventListener('open', function () { if (connectionLost) reconnect(); });
    return source;
  }
  var events = null;
  if (!desktop && window.EventSource) events = openEvents();

  // The browser's language preferences (what it sends as Accept-Language): the first start follows them.
  send({ type: 'loaded', languages: Array.from(navigator.languages || []).slice(0, 8) });
})();
