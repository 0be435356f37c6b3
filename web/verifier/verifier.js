// The verifier page: input, camera, language and the rendering of a verdict. Every value shown comes from a seal
// that anyone can make, so it is written as text only (textContent, never markup), isolated from the
// surrounding line, with invisible direction controls made visible.
(function () {
  'use strict';
  const S = window.FeniraSeal;
  const TEXTS = window.FeniraVerifierText;
  const LANGS = ['it', 'de', 'fr', 'es', 'en'];
  const LOCALES = { it: 'it-CH', de: 'de-CH', fr: 'fr-CH', es: 'es-ES', en: 'en-CH' };
  const $ = (id) => document.getElementById(id);

  let lang = 'it';
  let payload = null; // the loaded seal while the field shows its summary
  let summary = null; // that summary's short code ('' when none could be read)
  let rerender = null; // draws the current result again in another language
  let run = 0; // the latest verification; older ones are dropped when they finish
  let scanning = null;

  function t(key, vars) {
    let text = (TEXTS[lang] && TEXTS[lang][key]) || TEXTS.it[key] || key;
    for (const [name, value] of Object.entries(vars || {})) text = text.split('{' + name + '}').join(value);
    return text;
  }
  const colon = () => (lang === 'fr' ? '\u202F: ' : ': ');

  // ---- Building blocks (text only) ----

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  const BIDI = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/;

  // A value from the seal: isolated (bdi), with direction controls shown as their code instead of acting.
  function value(text, className) {
    const node = el('bdi', className);
    for (const part of String(text).split(new RegExp('(' + BIDI.source + ')'))) {
      if (!part) continue;
      if (BIDI.test(part)) {
        node.append(el('span', 'ctl', 'U+' + part.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')));
      } else {
        node.append(document.createTextNode(part));
      }
    }
    return node;
  }

  const str = (v) => (typeof v === 'string' ? v : typeof v === 'number' && isFinite(v) ? String(v) : '');
  const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
  const num = (v) => (typeof v === 'number' && isFinite(v) ? v : Number(v) || 0);

  // 1'234.50
  function money(n) {
    if (typeof n !== 'number' || !isFinite(n)) return '—';
    const [whole, cents] = Math.abs(n).toFixed(2).split('.');
    return (n < 0 ? '−' : '') + whole.replace(/\B(?=(\d{3})+(?!\d))/g, "'") + '.' + cents;
  }

  function isoParts(text) {
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(str(text));
    return m ? { y: +m[1], m: +m[2], d: +m[3] } : null;
  }

  // DD.MM.YYYY
  function dotDate(text) {
    const p = isoParts(text);
    return p ? String(p.d).padStart(2, '0') + '.' + String(p.m).padStart(2, '0') + '.' + p.y : str(text);
  }

  // The date in the visitor's language: day, abbreviated month, year.
  function longDate(text) {
    const p = isoParts(text);
    if (!p) return str(text);
    const date = new Date(Date.UTC(p.y, p.m - 1, p.d));
    if (isNaN(date)) return str(text);
    return new Intl.DateTimeFormat(LOCALES[lang], { day: '2-digit', month: 'short', year: 'numeric', timeZone: 'UTC' })
      .format(date);
  }

  function row(list, key, ...parts) {
    list.append(el('dt', null, t(key)));
    const dd = el('dd');
    for (const part of parts) if (part) dd.append(part);
    list.append(dd);
    return dd;
  }

  function box(kind, icon, title) {
    const node = el('div', 'verdict ' + kind);
    const head = el('div', 'verdict-head');
    head.append(el('span', 'icon', icon), el('strong', null, title));
    node.append(head);
    return node;
  }

  function keyLine(fingerprint) {
    const wrap = el('div', 'key');
    const [before, after] = t('key_line').split('{key}');
    const line = el('p', 'key-line');
    line.append(document.createTextNode(before), el('code', 'fp', fingerprint), document.createTextNode(after || ''));
    wrap.append(line, el('p', 'muted', t('key_help')));
    return wrap;
  }

  // ---- Results ----

  const MESSAGES = {
    bad_format: 'err_format', hash_mismatch: 'err_hash', invalid_signature: 'err_sig', bad_signature: 'err_sig',
    parse_error: 'err_parse', incomplete_bundle: 'err_parse',
  };

  function failureBox(reason) {
    const node = box('bad', '✕', t('invalid'));
    node.dataset.reason = reason;
    node.append(el('p', null, t(MESSAGES[reason] || 'err_unknown')));
    node.append(el('p', 'muted small', t('reason') + colon() + reason));
    return node;
  }

  function shortCodeBox(code) {
    const node = box('note', 'ⓘ', t('short_code_title'));
    node.dataset.reason = 'short_code_only';
    node.append(el('p', null, t('short_code_help')));
    const line = el('p');
    line.append(document.createTextNode(t('short_code') + colon()), el('code', 'fp', code));
    node.append(line);
    return node;
  }

  function badge(code) { return el('span', 'badge', code); }

  // The compact seal, in the order a payer checks it.
  function resultadoCompacto(verdict) {
    const d = obj(verdict.document);
    const node = box('good', '✓', t('valid'));
    node.dataset.kind = 'compact';
    node.querySelector('.verdict-head').append(badge(verdict.shortCode));
    const list = el('dl');
    row(list, 'issuer', value(str(d.emisor)));
    if (str(d.cliente)) row(list, 'client', value(str(d.cliente)));
    row(list, 'doc', document.createTextNode(t('fattura') + ' '), value(str(d.numero)));
    const at = str(d.emitidaEn);
    row(list, 'date', document.createTextNode(dotDate(at)), el('span', 'muted', ' ' + at.slice(11, 16) + ' UTC'));
    if (str(d.vencimiento)) row(list, 'due', document.createTextNode(dotDate(d.vencimiento)));
    row(list, 'total', value(str(d.moneda)), document.createTextNode(' ' + money(num(d.total)))).className = 'amount';
    const account = str(d.iban);
    if (account) row(list, 'account', value(account.replace(/(.{4})(?=.)/g, '$1 '), 'mono'));
    node.append(list, keyLine(verdict.keyFingerprint), el('p', 'note', t('compact_note')));
    return node;
  }

  function lineTotal(item) {
    const q = num(item.q), p = num(item.p);
    if (typeof item.sc === 'number' && item.sc > 0) {
      const sc = Math.min(100, Math.max(0, item.sc));
      return Math.round((q * p * (1 - sc / 100) + Number.EPSILON) * 100) / 100;
    }
    return q * p;
  }

  function itemsTable(items) {
    const withCode = items.some((i) => str(obj(i).c));
    const table = el('table', 'items');
    const head = el('tr');
    const columns = [...(withCode ? ['code'] : []), 'desc', 'qty', 'price', 'vat_pct', 'line_total'];
    for (const key of columns) head.append(el('th', key === 'desc' || key === 'code' ? null : 'num', t(key)));
    table.append(el('thead'), el('tbody'));
    table.tHead.append(head);
    for (const raw of items) {
      const item = obj(raw);
      const tr = el('tr');
      const cell = (className, content) => {
        const td = el('td', className);
        td.append(content);
        tr.append(td);
      };
      if (withCode) cell('mono', value(str(item.c)));
      cell(null, value(str(item.d)));
      tr.append(el('td', 'num', str(item.q)));
      const price = el('td', 'num', money(num(item.p)));
      if (typeof item.sc === 'number' && item.sc > 0) {
        price.append(el('span', 'muted', ' −' + Math.min(100, item.sc) + '%'));
      }
      tr.append(price);
      tr.append(el('td', 'num', str(item.r) + '%'));
      tr.append(el('td', 'num', money(lineTotal(item))));
      table.tBodies[0].append(tr);
    }
    const wrap = el('div', 'table-wrap');
    wrap.append(el('h3', null, t('items')), table);
    return wrap;
  }

  function fullResult(verdict) {
    const d = obj(verdict.document);
    const iss = obj(d.iss), doc = obj(d.doc), cus = obj(d.cus), tot = obj(d.tot);
    const credit = doc.k === 'credit_note';
    const node = box('good', '✓', t('valid'));
    node.dataset.kind = 'full';
    node.querySelector('.verdict-head').append(badge(verdict.shortCode));
    const list = el('dl');
    row(list, 'issuer', value(str(iss.n)), str(iss.vat) ? el('span', 'muted', ' · ') : null,
      str(iss.vat) ? value(str(iss.vat), 'muted') : null);
    row(list, 'doc', document.createTextNode(t(credit ? 'cn' : 'fattura') + ' '), value(str(doc.n)));
    row(list, 'date', document.createTextNode(longDate(doc.d)),
      str(doc.du) ? document.createTextNode(' → ' + t('due') + ' ' + longDate(doc.du)) : null);
    if (d.cus && typeof d.cus === 'object') {
      row(list, 'bill_to', value(str(cus.n)), str(cus.ci) ? document.createTextNode(' · ') : null,
        str(cus.ci) ? value(str(cus.ci)) : null);
    }
    const sign = num(tot.sg) < 0 ? '−' : '';
    const total = row(list, 'total', document.createTextNode(sign + money(Math.abs(num(tot.tot))) + ' '),
      value(str(doc.cur)));
    total.className = credit ? 'amount credit' : 'amount';
    row(list, 'short_code', el('code', 'fp', verdict.shortCode));
    node.append(list, keyLine(verdict.keyFingerprint));
    if (Array.isArray(d.items) && d.items.length) node.append(itemsTable(d.items));
    return node;
  }

  function render(verdict) {
    const target = $('result');
    target.replaceChildren();
    if (!verdict) return;
    let node;
    try {
      if (verdict.kind === 'short_code') node = shortCodeBox(verdict.shortCode);
      else if (!verdict.valid) node = failureBox(verdict.reason);
      else node = verdict.kind === 'compact' ? resultadoCompacto(verdict) : fullResult(verdict);
    } catch (e) {
      node = failureBox('error');
    }
    target.append(node);
  }

  function show(verdict) {
    rerender = () => render(verdict);
    rerender();
  }

  function message(key) {
    rerender = () => {
      $('result').replaceChildren(el('p', 'message', t(key)));
    };
    rerender();
  }

  // ---- Actions ----

  function showPayload(text) {
    $('payload').textContent = text || '';
    $('tech').hidden = !text;
  }

  async function verify() {
    const field = $('seal-input').value;
    const useLoaded = payload && field.includes(':') && !field.startsWith('FAT1:') && !field.startsWith('FAT2:');
    const text = useLoaded ? payload : field;
    const mine = ++run;
    if (!text.trim()) {
      rerender = null;
      $('result').replaceChildren();
      return null;
    }
    const spinner = el('p', 'message busy');
    spinner.append(el('span', 'spinner'), document.createTextNode(t('verifying')));
    rerender = () => $('result').replaceChildren(spinner);
    rerender();
    let verdict;
    try {
      verdict = await S.decide(text);
    } catch (e) {
      verdict = { valid: false, kind: 'full', reason: 'error' };
    }
    if (mine !== run) return null;
    show(verdict);
    return verdict;
  }

  // A seal from the clipboard, the camera or the address: long ones are kept aside and summarised.
  async function handleIncoming(text, options) {
    const normal = S.normaliseInput(text);
    const input = $('seal-input');
    if ((normal.startsWith('FAT1:') || normal.startsWith('FAT2:') || /\/V\//i.test(normal)) && normal.length > 60) {
      payload = normal;
      summary = (await S._shortCodeOf(normal)) || '';
      input.value = summaryText();
      showPayload(normal);
    } else {
      payload = null;
      showPayload(null);
      // An address with an empty seal stays as it was, so that Verify can say what is wrong with it.
      input.value = normal || String(text).trim();
    }
    if (!(options && options.skipVerify)) return verify();
    return null;
  }

  function summaryText() {
    return summary ? t('detected_code') + colon() + summary : t('detected_seal') + colon() + '…';
  }

  async function pasteFromClipboard() {
    let text = null;
    try {
      text = await navigator.clipboard.readText();
    } catch (e) {
      text = null;
    }
    if (typeof text !== 'string') {
      $('seal-input').focus();
      message('paste_err');
      return;
    }
    await handleIncoming(text);
  }

  function clearAll() {
    run++;
    payload = null;
    rerender = null;
    $('seal-input').value = '';
    showPayload(null);
    $('result').replaceChildren();
    $('autofill').hidden = true;
  }

  // ---- Camera ----

  const hasCamera = () => !!(navigator.mediaDevices && navigator.mediaDevices.getUserMedia);

  async function detector() {
    if ('BarcodeDetector' in window) {
      try {
        const formats = await window.BarcodeDetector.getSupportedFormats();
        if (formats.includes('qr_code')) {
          const d = new window.BarcodeDetector({ formats: ['qr_code'] });
          return async (video) => {
            const codes = await d.detect(video);
            return codes.length ? codes[0].rawValue : null;
          };
        }
      } catch (e) { /* fall back to the bundled decoder */ }
    }
    if (!window.jsQR) {
      await new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = 'vendor/jsQR.js';
        script.onload = resolve;
        script.onerror = reject;
        document.head.append(script);
      });
    }
    const canvas = document.createElement('canvas');
    const context = canvas.getContext('2d', { willReadFrequently: true });
    return async (video) => {
      if (!video.videoWidth) return null;
      canvas.width = video.videoWidth;
      canvas.height = video.videoHeight;
      context.drawImage(video, 0, 0);
      const image = context.getImageData(0, 0, canvas.width, canvas.height);
      const found = window.jsQR(image.data, image.width, image.height, { inversionAttempts: 'dontInvert' });
      return found ? found.data : null;
    };
  }

  async function startScan() {
    if (scanning) return;
    const session = { stream: null, stopped: false };
    scanning = session;
    try {
      const detect = await detector();
      session.stream = await navigator.mediaDevices.getUserMedia({ video: { facingMode: 'environment' }, audio: false });
      if (session.stopped) return stopScan(session);
      const video = $('camera');
      video.srcObject = session.stream;
      $('scan').hidden = false;
      await video.play();
      const frame = async () => {
        if (session.stopped) return;
        let text = null;
        try {
          text = await detect(video);
        } catch (e) {
          text = null;
        }
        if (session.stopped) return;
        if (text) {
          stopScan(session);
          await handleIncoming(text);
          return;
        }
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    } catch (e) {
      stopScan(session);
      message('scan_err');
    }
  }

  function stopScan(session) {
    const current = session || scanning;
    if (!current) return;
    current.stopped = true;
    if (current.stream) for (const track of current.stream.getTracks()) track.stop();
    if (scanning === current) scanning = null;
    const video = $('camera');
    video.srcObject = null;
    $('scan').hidden = true;
  }

  // ---- Language ----

  function setLang(code) {
    const shown = payload && $('seal-input').value === summaryText();
    lang = LANGS.includes(code) ? code : 'it';
    if (shown) $('seal-input').value = summaryText();
    document.documentElement.lang = lang;
    for (const node of document.querySelectorAll('[data-t]')) node.textContent = t(node.dataset.t);
    for (const button of document.querySelectorAll('#langs button')) {
      button.setAttribute('aria-pressed', String(button.dataset.lang === lang));
    }
    $('langs').setAttribute('aria-label', t('lang'));
    document.title = 'Fenira · ' + t('title');
    if (rerender) rerender();
  }

  // ---- Start ----

  function start() {
    const browser = String((navigator.languages && navigator.languages[0]) || navigator.language || '')
      .slice(0, 2).toLowerCase();
    setLang(LANGS.includes(browser) ? browser : 'it');
    for (const button of document.querySelectorAll('#langs button')) {
      button.addEventListener('click', () => setLang(button.dataset.lang));
    }
    const input = $('seal-input');
    input.addEventListener('input', () => {
      payload = null;
      showPayload(null);
    });
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') verify();
    });
    input.addEventListener('paste', (e) => {
      const text = e.clipboardData && e.clipboardData.getData('text');
      if (text) {
        e.preventDefault();
        handleIncoming(text);
      }
    });
    $('btn-verify').addEventListener('click', () => verify());
    $('btn-paste').addEventListener('click', () => pasteFromClipboard());
    $('btn-clear').addEventListener('click', () => clearAll());
    $('btn-scan').addEventListener('click', () => startScan());
    $('btn-scan-cancel').addEventListener('click', () => stopScan());
    $('btn-scan').hidden = !hasCamera();

    // A seal in the fragment never reaches a server: verify it at once. One in the query or the path was
    // sent to the host: show it and let the visitor press Verify.
    const path = location.pathname.toLowerCase();
    if (location.hash.length > 1) {
      fromFragment();
    } else if (new URLSearchParams(location.search).has('p') || path.startsWith('/c/') || path.startsWith('/v/')) {
      $('autofill').hidden = false;
      handleIncoming(location.href, { skipVerify: true });
    }
    window.addEventListener('hashchange', fromFragment);
  }

  function fromFragment() {
    let text = location.hash.slice(1).replace(/^p=/, '');
    if (!text) return;
    try {
      text = decodeURIComponent(text);
    } catch (e) { /* kept as written */ }
    handleIncoming(text);
  }

  window.FeniraVerifier = {
    normaliseInput: S.normaliseInput, handleIncoming, verify, verifySeal: S.verifySeal,
    verifyCompactSeal: S.verifyCompactSeal, _shortCodeOf: S._shortCodeOf, resultadoCompacto, pasteFromClipboard,
    startScan, stopScan, clearAll, setLang,
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
