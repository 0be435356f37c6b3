// Suggestion lists for text fields, and the small field behaviours the app's forms need on the page. The app
// decides what is suggested and what a field holds; this script only moves the highlight, applies a choice,
// hides the list, and reports to the app through the runtime's own listeners (input, change and click events
// on elements carrying data-input, data-change and data-action). It sends nothing itself, so it works in both
// the desktop page and the served page.
//
// Markup it reads:
//   input[data-suggest=LISTID]      a field with a list box; [data-suggest-group] pairs fields whose focus may
//                                   move between them without hiding; [data-suggest-focus] searches on focus.
//   #LISTID [role=option]           suggestions; data-fill = JSON {fieldId: value}, data-fill-focus = field id,
//                                   data-action = the app's pick action. .suggest-close = the app's close action.
//   [data-change][data-validate]    reported as a change when it loses focus, even unchanged.
//   [data-value-from][data-value-to] the app's new text for a field it cannot morph while focused.
//   input[data-mask]                a masked field: Backspace after a separator removes the character before it.
//   input[data-listnav=LISTID]      Down and Up walk between the field and the buttons of #LISTID.
//   [role=dialog][aria-modal=true]  an open dialog: Tab stays inside the top-most one; [data-keep-on-escape]
//                                   marks a dialog that needs an explicit choice, so Escape never reaches anything
//                                   behind it.
(function () {
  'use strict';

  var HIDE_DELAY_MS = 150;
  var hideTimer = null;
  var changedSinceFocus = new WeakSet();

  function listFor(field) {
    var id = field && field.getAttribute('data-suggest');
    return id ? document.getElementById(id) : null;
  }
  function options(list) {
    return list ? Array.prototype.slice.call(list.querySelectorAll('[role="option"]')) : [];
  }
  function isOpen(list) {
    return !!list && !list.hidden && options(list).length > 0;
  }
  function highlighted(list) {
    return list ? list.querySelector('[role="option"].active') : null;
  }

  function setHighlight(field, list, index) {
    var all = options(list);
    all.forEach(function (o, i) {
      var on = i === index;
      o.classList.toggle('active', on);
      o.setAttribute('aria-selected', on ? 'true' : 'false');
      if (on && o.scrollIntoView) o.scrollIntoView({ block: 'nearest' });
    });
    if (index >= 0 && all[index]) field.setAttribute('aria-activedescendant', all[index].id);
    else field.removeAttribute('aria-activedescendant');
  }

  function fire(el, type) {
    el.dispatchEvent(new Event(type, { bubbles: true }));
  }

  // Hides the list on the page at once and tells the app, whose next render would otherwise bring it back.
  function hide(list) {
    if (!list || list.hidden) return;
    list.hidden = true;
    var close = list.querySelector('.suggest-close');
    if (close) close.click();
  }

  // Applies a suggestion: fills the fields, moves the focus, then the option's own click reports the pick.
  function apply(option) {
    var fill = {};
    try { fill = JSON.parse(option.getAttribute('data-fill') || '{}'); } catch (e) { fill = {}; }
    Object.keys(fill).forEach(function (id) {
      var target = document.getElementById(id);
      if (target) target.value = String(fill[id]);
    });
    var list = option.closest('[role="listbox"]');
    if (list) list.hidden = true;
    var next = document.getElementById(option.getAttribute('data-fill-focus') || '');
    if (next) {
      next.focus();
      if (next.setSelectionRange) {
        var end = next.value.length;
        next.setSelectionRange(end, end);
      }
    }
  }

  document.addEventListener('keydown', function (e) {
    var field = e.target;
    if (!field || !field.hasAttribute || !field.hasAttribute('data-suggest')) return;
    var list = listFor(field);
    if (!isOpen(list)) return;
    var all = options(list);
    var current = all.indexOf(highlighted(list));
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setHighlight(field, list, Math.min(all.length - 1, current + 1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setHighlight(field, list, Math.max(0, current - 1));
    } else if (e.key === 'Enter') {
      if (current < 0) return;
      // Enter picks the suggestion instead of submitting the form.
      e.preventDefault();
      all[current].click();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      hide(list);
    }
  });

  // ---- lists walked by keyboard: input[data-listnav=LISTID] ------------------------------------------------
  // Down from the field goes to the list's first button, Down and Up move between its buttons, Up from the first
  // comes back to the field; Enter on a button is the button's own click.
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    var target = e.target;
    if (!target || !target.closest) return;
    var field = null;
    var list = null;
    if (target.hasAttribute && target.hasAttribute('data-listnav')) {
      field = target;
      list = document.getElementById(target.getAttribute('data-listnav'));
    } else {
      var owner = document.querySelector('[data-listnav]');
      var candidate = owner && document.getElementById(owner.getAttribute('data-listnav'));
      if (candidate && candidate.contains(target)) { field = owner; list = candidate; }
    }
    if (!field || !list) return;
    var items = Array.prototype.slice.call(list.querySelectorAll('button:not([disabled])'));
    if (items.length === 0) return;
    var at = items.indexOf(target);
    e.preventDefault();
    if (target === field) {
      if (e.key === 'ArrowDown') items[0].focus();
    } else if (e.key === 'ArrowDown') {
      items[Math.min(items.length - 1, at + 1)].focus();
    } else if (at <= 0) {
      field.focus();
    } else {
      items[at - 1].focus();
    }
    var now = document.activeElement;
    if (now && now !== field && now.scrollIntoView) now.scrollIntoView({ block: 'nearest' });
  });

  // ---- dialogs: the focus stays in the top-most open dialog ----------------------------------------------
  var FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
    'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

  function topDialog() {
    var all = document.querySelectorAll('[role="dialog"][aria-modal="true"]');
    for (var i = all.length - 1; i >= 0; i--) {
      if (all[i].getClientRects().length > 0) return all[i];
    }
    return null;
  }

  function focusables(dialog) {
    return Array.prototype.filter.call(dialog.querySelectorAll(FOCUSABLE), function (el) {
      return !el.hidden && el.getClientRects().length > 0;
    });
  }

  // Capture phase on the window: this runs before the page's own key handlers.
  window.addEventListener('keydown', function (e) {
    var dialog = topDialog();
    if (!dialog) return;
    if (e.key === 'Escape' && dialog.hasAttribute('data-keep-on-escape')) {
      e.preventDefault();
      e.stopPropagation();
      return;
    }
    if (e.key !== 'Tab') return;
    var items = focusables(dialog);
    if (items.length === 0) {
      e.preventDefault();
      return;
    }
    var first = items[0];
    var last = items[items.length - 1];
    var active = document.activeElement;
    if (!dialog.contains(active)) {
      e.preventDefault();
      first.focus();
    } else if (e.shiftKey && active === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && active === last) {
      e.preventDefault();
      first.focus();
    }
  }, true);

  // Typing resets the highlight and cancels a pending hide; the app answers with fresh suggestions.
  document.addEventListener('input', function (e) {
    var field = e.target;
    if (!field || !field.hasAttribute) return;
    changedSinceFocus.add(field);
    if (!field.hasAttribute('data-suggest')) return;
    if (hideTimer) { clearTimeout(hideTimer); hideTimer = null; }
    var list = listFor(field);
    if (list) { list.hidden = false; setHighlight(field, list, -1); }
  }, true);

  // A press on a suggestion keeps the focus in the field, so the blur rule does not hide the list first.
  document.addEventListener('mousedown', function (e) {
    if (e.target.closest && e.target.closest('[role="listbox"] [role="option"]')) e.preventDefault();
  }, true);

  // Capture phase: the fields are filled before the runtime reports the click to the app.
  document.addEventListener('click', function (e) {
    var option = e.target.closest && e.target.closest('[role="listbox"] [role="option"][data-fill]');
    if (option) apply(option);
  }, true);

  document.addEventListener('focusin', function (e) {
    var field = e.target;
    if (!field || !field.hasAttribute) return;
    changedSinceFocus.delete(field);
    if (!field.hasAttribute('data-suggest')) return;
    if (hideTimer) {
      clearTimeout(hideTimer);
      hideTimer = null;
    }
    if (field.hasAttribute('data-suggest-focus') && field.value !== '') {
      fire(field, 'input');
      changedSinceFocus.delete(field); // searching again is not an edit
    }
  });

  document.addEventListener('change', function (e) {
    if (e.target && e.target.hasAttribute) changedSinceFocus.add(e.target);
  }, true);

  document.addEventListener('focusout', function (e) {
    var field = e.target;
    if (!field || !field.hasAttribute) return;
    // Leaving a validated field is reported even when its text did not change (a required field tabbed past).
    if (field.hasAttribute('data-validate') && field.hasAttribute('data-change') && !changedSinceFocus.has(field)) {
      fire(field, 'change');
    }
    if (!field.hasAttribute('data-suggest')) return;
    var group = field.getAttribute('data-suggest-group');
    var to = e.relatedTarget;
    if (group && to && to.getAttribute && to.getAttribute('data-suggest-group') === group) return;
    var list = listFor(field);
    if (hideTimer) clearTimeout(hideTimer);
    hideTimer = setTimeout(function () {
      hideTimer = null;
      hide(list && list.isConnected ? list : listFor(field));
    }, HIDE_DELAY_MS);
  });

  // Letters and digits carry a masked text; blanks, points and hyphens are the mask's own.
  function significant(ch) { return /[0-9A-Za-z\u00C0-\uFFFF]/.test(ch); }
  function significantBefore(text, position) {
    var count = 0;
    for (var i = 0; i < position && i < text.length; i++) if (significant(text[i])) count++;
    return count;
  }
  function positionAfter(text, count) {
    if (count === 0) return 0;
    for (var i = 0; i < text.length; i++) {
      if (significant(text[i]) && --count === 0) return i + 1;
    }
    return text.length;
  }

  // The app's text for a field, applied only while the field still shows what the app was told. The caret
  // keeps its place among the letters and digits, so a mask that adds or removes blanks never moves it.
  function syncValues(root) {
    var fields = (root && root.querySelectorAll) ? root.querySelectorAll('[data-value-to]') : [];
    Array.prototype.forEach.call(fields, function (field) {
      var from = field.getAttribute('data-value-from');
      var to = field.getAttribute('data-value-to');
      if (field.value === to || field.value !== from) return;
      var focused = document.activeElement === field;
      var caret = focused && typeof field.selectionStart === 'number' ? field.selectionStart : field.value.length;
      var atEnd = caret >= field.value.length;
      var kept = significantBefore(field.value, caret);
      field.value = to;
      if (!focused || !field.setSelectionRange) return;
      var at = atEnd ? to.length : positionAfter(to, kept);
      field.setSelectionRange(at, at);
    });
  }

  // Backspace right after a mask separator would only remove what the mask puts back: the character before
  // the separator goes with it.
  document.addEventListener('keydown', function (e) {
    var field = e.target;
    if (e.key !== 'Backspace' || e.ctrlKey || e.metaKey || e.altKey) return;
    if (!field || !field.hasAttribute || !field.hasAttribute('data-mask')) return;
    var start = field.selectionStart;
    if (typeof start !== 'number' || start !== field.selectionEnd || start < 2) return;
    var text = field.value;
    if (significant(text[start - 1])) return;
    var cut = start - 1;
    while (cut > 0 && !significant(text[cut - 1])) cut--;
    if (cut === 0) return;
    e.preventDefault();
    field.value = text.slice(0, cut - 1) + text.slice(start);
    field.setSelectionRange(cut - 1, cut - 1);
    fire(field, 'input');
  });
  new MutationObserver(function () { syncValues(document); }).observe(document.documentElement, {
    subtree: true, childList: true, attributes: true, attributeFilter: ['data-value-to', 'data-value-from']
  });
})();
