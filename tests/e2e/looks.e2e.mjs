// The looks of the first screens: every screen a new user meets (invoice list, editor and detail, client list,
// form and profile, the settings tabs, the lock screen, the first run and the tour) in the five interface
// languages at 1024 and 1360 px. Each screen is saved as a screenshot (an artifact for review) and checked for
// the layout facts a designer would notice first: nothing wider than the window, the navigation on one line,
// amounts right-aligned, labels that do not run into their values, controls that do not touch.
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServe, launchBrowser, newWatchedPage, artifacts, check, failed } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: looks.e2e.mjs path/to/fenira'); process.exit(2); }

const LANGS = ['en', 'de', 'fr', 'it', 'es'];
const WIDTHS = [1024, 1360];
const HEIGHT = 800;
const SLOW = { timeout: 60000 };

// A Swiss IBAN with correct check digits (ISO 13616).
function swissIban(bban) {
  let rest = 0;
  for (const c of bban + '121700') rest = (rest * 10 + Number(c)) % 97;
  return 'CH' + String(98 - rest).padStart(2, '0') + bban;
}

// A small book as a user has it after a few weeks: a profile with an account, clients with long names and
// foreign addresses, open, paid and overdue invoices and a credit note.
function seededVault() {
  const year = new Date().getFullYear();
  const iban = swissIban('09000000012345678');
  const config = {
    name: 'Studio Rossi & Partner Architettura SA', street: 'Via della Stazione', number: '12', zip: '6900', city: 'Lugano',
    country: 'CH', iban, qrIban: '', bankBic: 'POFICHBEXXX', bankName: 'PostFinance AG', vatNumber: 'CHE-116.281.710 MWST',
    vatRate: 8.1, currency: 'CHF', email: 'studio@rossi-architettura.ch', phone: '+41 91 123 45 67', paymentDays: 30,
    invoicePrefix: 'F', nextNumber: 5, creditPrefix: 'NC', nextCreditNumber: 2, nextNumberYear: year, nextCreditNumberYear: year,
    postalLayout: 'c65-right', tutorialDismissed: true, welcomeDismissed: true,
  };
  const clients = [
    { id: 'c1', name: 'Müller & Söhne Haustechnik AG', contactPerson: 'Hans Müller', street: 'Bahnhofstrasse', number: '107', zip: '8001', city: 'Zürich', country: 'CH', email: 'buchhaltung@mueller-soehne-haustechnik.ch', phone: '+41 44 212 34 56', tags: 'Stammkunde, Zürich', vatNumber: 'CHE-123.456.788' },
    { id: 'c2', name: 'Boulangerie du Lac Sàrl', street: 'Quai du Mont-Blanc', number: '3', zip: '1201', city: 'Genève', country: 'CH', email: 'contact@boulangerie-du-lac.ch' },
    { id: 'c3', name: 'Bianchi Costruzioni S.r.l.', street: 'Corso Magenta', number: '45', zip: '20123', city: 'Milano', country: 'IT', preferredLang: 'it', paymentDays: 60 },
  ];
  const item = (description, qty, price, vatRate = 8.1) => ({ description, qty, price, vatRate });
  const snap = (id) => clients.find((c) => c.id === id);
  const invoice = (n, clientId, date, dueDate, status, items, extra = {}) => ({
    id: 'i' + n, kind: 'invoice', number: `F-${year}-000${n}`, _issuedNumber: `F-${year}-000${n}`, date, dueDate, clientId,
    clientSnapshot: snap(clientId), status, items, currency: 'CHF', includeQR: true, ...extra,
  });
  const invoices = [
    invoice(1, 'c1', `${year}-01-08`, `${year}-02-07`, 'paid', [item('Vorprojekt Umbau Bürogebäude', 24, 145), item('Spesen', 1, 86.4)], { paidDate: `${year}-02-01` }),
    invoice(2, 'c2', `${year}-01-20`, `${year - 1}-02-19`, 'open', [item('Étude de faisabilité, agrandissement de la boulangerie', 12.5, 130)]),
    invoice(3, 'c3', `${year}-02-02`, '2099-03-04', 'open', [item('Progetto definitivo', 1, 18500), item('Direzione lavori', 40, 120, 0)]),
    invoice(4, 'c1', `${year}-02-10`, '2099-03-12', 'open', [item('Beratung', 2, 150)]),
    { id: 'n1', kind: 'credit_note', number: `NC-${year}-0001`, _issuedNumber: `NC-${year}-0001`, date: `${year}-02-12`, clientId: 'c1',
      clientSnapshot: snap('c1'), relatedInvoiceId: 'i4', relatedInvoiceNumber: `F-${year}-0004`, status: 'open', currency: 'CHF',
      items: [item('Beratung (Gutschrift)', 1, 150)] },
  ];
  return {
    config, clients, invoices, services: [], accounts: [], journal: [], openings: {}, budget: {}, journalMeta: {},
    _tombstones: [], _rev: 1,
  };
}

let browser;
const servers = [];
const errorLists = [];
const dataDirs = [];

async function open(seed, viewport) {
  let dataDir;
  if (seed) {
    dataDir = mkdtempSync(join(tmpdir(), 'fenira-e2e-looks-'));
    dataDirs.push(dataDir);
    writeFileSync(join(dataDir, 'vault.json'), JSON.stringify(seed));
  }
  const server = startServe(binary, { LANG: 'en_US.UTF-8' }, dataDir);
  servers.push(server);
  const watched = await newWatchedPage(browser, viewport);
  errorLists.push(watched.consoleErrors);
  await watched.page.goto(await server.address);
  return watched.page;
}

// ---- layout facts, measured in the page ----------------------------------------------------------------------

// Elements whose content is wider or taller than their box and gets cut (text clipped by overflow: hidden or
// by an ellipsis), and the document wider than the window.
function overflowReport(page) {
  return page.evaluate(() => {
    const out = { pageOverflow: document.documentElement.scrollWidth - window.innerWidth, clipped: [] };
    for (const el of document.querySelectorAll('#app *')) {
      const style = getComputedStyle(el);
      if (style.display === 'none' || style.visibility === 'hidden' || el.closest('.visually-hidden, [hidden], svg, .suggest')) continue;
      const clips = style.overflowX === 'hidden' || style.overflowX === 'clip' || style.textOverflow === 'ellipsis';
      if (clips && el.scrollWidth > el.clientWidth + 1 && el.textContent.trim())
        out.clipped.push((el.id ? '#' + el.id : el.tagName.toLowerCase() + '.' + [...el.classList].join('.')) + ' "' + el.textContent.trim().slice(0, 40) + '"');
    }
    return out;
  });
}

let page;
let label = '';

// A page screen is taken whole; a dialog over the page (first run, tour, lock) as the window shows it.
async function shot(name, fullPage) {
  // The test-only typing panel (FENIRA_E2E) is not part of the product's looks.
  await page.evaluate(() => { window.scrollTo(0, 0); const dev = document.getElementById('dev-panel'); if (dev) dev.remove(); });
  await page.screenshot({ path: join(artifacts, name + '.png'), fullPage });
}

// Boxes of elements, for the facts that are about where things stand.
const box = (selector) => page.$eval(selector, (e) => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height }; });
const boxes = (selector) => page.$$eval(selector, (els) => els.map((e) => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height }; }));

async function commonChecks() {
  const report = await overflowReport(page);
  check(report.pageOverflow <= 0, label + ': nothing is wider than the window (' + report.pageOverflow + ' px over)');
  check(report.clipped.length === 0, label + ': no text is clipped' + (report.clipped.length ? ': ' + report.clipped.join(', ') : ''));
  const nav = await boxes('.nav-link');
  if (nav.length) {
    check(nav.every((b) => Math.abs(b.top - nav[0].top) < 2), label + ': the navigation stays on one line');
    const navBox = await box('.nav');
    check(nav.every((b) => b.right <= navBox.right + 1), label + ': every navigation link is in view');
  }
}

async function screen(name, checks = async () => {}, fullPage = true) {
  label = name;
  await shot(name, fullPage);
  await commonChecks();
  await checks();
}

async function goto(view) {
  await page.click('#nav-' + view);
  await page.waitForSelector('#nav-' + view + '.active');
}

async function setLang(lang) {
  if (await page.$eval('html', (h) => h.lang) === lang) return;
  await page.selectOption('#lang-select', lang);
  await page.waitForFunction((l) => document.documentElement.lang === l, lang);
}

// ---- the facts of each screen ----------------------------------------------------------------------------

async function invoiceListFacts() {
  const align = await page.$$eval('#inv-table td.inv-amount, #inv-table th.num', (cells) => cells.map((c) => getComputedStyle(c).textAlign));
  check(align.length > 1 && align.every((a) => a === 'right'), label + ': the amounts and their heading are right-aligned');
  const rights = await page.$$eval('#inv-table td.inv-amount', (cells) => cells.map((c) => {
    const range = document.createRange(); range.selectNodeContents(c); return range.getBoundingClientRect().right;
  }));
  check(rights.every((r) => Math.abs(r - rights[0]) < 1.5), label + ': the amounts end on one edge');
  const table = await box('#inv-table table');
  const content = await box('#content');
  check(table.width >= content.width - 60, label + ': the table spans the content width (' + Math.round(table.width) + ' of ' + Math.round(content.width) + ' px)');
  const chips = await boxes('.inv-filters .btn');
  const sameLine = chips.filter((b, i) => i > 0 && Math.abs(b.top - chips[i - 1].top) < 2);
  check(chips.every((b, i) => i === 0 || Math.abs(b.top - chips[i - 1].top) >= 2 || b.left - chips[i - 1].right >= 4) && sameLine.length > 0,
    label + ': the filter chips keep a gap between them');
  const count = await box('.inv-sel-count');
  const next = await box('.inv-sel-count + .btn');
  const before = await box('#inv-select-all');
  check(next.left - count.right >= 12 && count.left - before.right >= 12, label + ': "selected" stands apart from the buttons beside it');
}

async function summaryFacts() {
  const rows = await page.$$eval('#inv-summary .summary-row', (rs) => rs.map((r) => {
    const [caption, amount] = r.children;
    const a = caption.getBoundingClientRect();
    const b = amount.getBoundingClientRect();
    return { gap: b.left - a.right, sameLine: Math.abs(a.top - b.top) < 4 || a.bottom <= b.top, align: getComputedStyle(amount).textAlign, wraps: amount.getClientRects().length };
  }));
  check(rows.length >= 3 && rows.every((r) => r.gap >= 12), label + ': every summary label stands apart from its amount (' + rows.map((r) => Math.round(r.gap)).join(', ') + ' px)');
  check(rows.every((r) => r.wraps === 1), label + ': no summary amount is broken over two lines');
}

async function payModeFacts() {
  const choices = await page.$$eval('.inv-paymode .radio-row', (rows) => rows.map((row) => {
    const rgb = (c) => (c.match(/[\d.]+/g) || []).slice(0, 3).map(Number);
    const lum = ([r, g, b]) => { const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); }; return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b); };
    const style = getComputedStyle(row);
    let bg = style.backgroundColor;
    for (let e = row; e && rgb(bg).length === 3 && /rgba\(.*, 0\)$/.test(bg); e = e.parentElement) bg = getComputedStyle(e).backgroundColor;
    const [l1, l2] = [lum(rgb(style.color)), lum(rgb(bg))].sort((x, y) => y - x);
    return { contrast: (l1 + 0.05) / (l2 + 0.05), height: row.getBoundingClientRect().height };
  }));
  check(choices.length === 2 && choices.every((c) => c.contrast >= 7), label + ': the payment choices read dark on light (' + choices.map((c) => c.contrast.toFixed(1)).join(', ') + ':1)');
}

async function linesFacts() {
  const widths = await page.$$eval('#inv-lines thead th', (ths) => ths.map((th) => th.getBoundingClientRect().width));
  const description = await page.$eval('#inv-lines thead th:nth-last-child(7)', (th) => th.getBoundingClientRect().width);
  check(widths.every((w) => w <= description + 0.5), label + ': the description is the widest column (' + Math.round(description) + ' px)');
}

async function profileFacts() {
  const sections = await page.$$eval('#cfg-form fieldset.form-section', (sets) => sets.map((set) => {
    const outer = set.getBoundingClientRect();
    const title = set.querySelector(':scope > legend').getBoundingClientRect();
    const controls = [...set.querySelectorAll('input:not([type=hidden]):not(.visually-hidden), select, textarea')].map((c) => c.getBoundingClientRect()).filter((r) => r.width > 0);
    const inset = Math.min(...controls.map((r) => Math.min(r.left - outer.left, outer.right - r.right)));
    return { titleInside: title.top >= outer.top + 4 && title.left >= outer.left + 8, inset };
  }));
  check(sections.length >= 5 && sections.every((s) => s.titleInside), label + ': every section title stands inside its panel');
  check(sections.every((s) => s.inset >= 14), label + ': the fields keep a margin to the panel edges (' + sections.map((s) => Math.round(s.inset)).join(', ') + ' px)');
}

async function countryNames(select) {
  return page.$$eval(select + ' option', (os) => os.map((o) => o.textContent));
}

try {
  browser = await launchBrowser();
  page = await open(seededVault(), { width: WIDTHS[0], height: HEIGHT });
  await page.waitForSelector('.app-header');
  const countryLists = {};
  for (const lang of LANGS) {
    await setLang(lang);
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: HEIGHT });
      const tag = `${lang}-${width}`;
      await goto('invoices');
      await page.waitForSelector('#inv-table');
      await page.click('#inv-check-i3');
      await page.waitForSelector('.inv-sel-count');
      await screen(`invoices-list-${tag}`, invoiceListFacts);
      await page.click('.inv-sel-count + .btn');
      await page.waitForSelector('.inv-sel-count', { state: 'detached' });

      await page.click('#inv-row-i3 .inv-client');
      await page.waitForSelector('.invoice-detail-page');
      await screen(`invoice-detail-${tag}`, async () => {
        const total = await box('#inv-detail-total');
        const title = await box('.inv-detail-head h1');
        check(total.left - title.right >= 16 || total.top >= title.bottom, label + ': the total stands apart from the client name');
      });
      await page.click('#inv-edit');
      await page.waitForSelector('#inv-desc-0');
      await screen(`invoice-form-${tag}`, async () => { await summaryFacts(); await payModeFacts(); await linesFacts(); });
      await page.click('#inv-cancel');
      await page.waitForSelector('.invoice-detail-page, .invoices-page');

      await goto('clients');
      await page.waitForSelector('.client-card');
      await screen(`clients-list-${tag}`);
      await page.click('.client-card[data-arg-id="c1"]');
      await page.waitForSelector('.client-detail');
      await screen(`client-detail-${tag}`, async () => {
        check(await page.$eval('#nav-clients', (e) => e.classList.contains('active') && e.getAttribute('aria-current') === 'page'), label + ': "Clients" is marked as the current place');
      });
      await page.click('[data-action="client.edit"]');
      await page.waitForSelector('#client-form');
      await page.fill('#cf-zip', '80');
      await page.press('#cf-zip', 'Escape');
      await page.click('#cf-email');
      await page.waitForSelector('#cf-zip-error');
      await screen(`client-form-${tag}`, async () => {
        const error = await page.$eval('#cf-zip-error', (e) => ({ full: e.scrollWidth <= e.clientWidth + 1 && e.scrollHeight <= e.clientHeight + 1, text: e.textContent }));
        check(error.full, label + ': the postal-code error is shown whole: ' + error.text);
        countryLists[`client-${lang}`] = await countryNames('#cf-country');
      });
      await page.click('[data-action="client.cancel"]');
      await page.waitForSelector('.client-detail, .clients-page');

      await goto('settings');
      for (const tab of ['profile', 'prefs', 'security', 'backup', 'verify', 'help', 'about']) {
        await page.click('#settings-tab-' + tab);
        await page.waitForSelector('#settings-' + tab);
        await screen(`settings-${tab}-${tag}`, async () => {
          const head = await boxes('.settings-head > *');
          check(head.every((b, i) => i === 0 || b.top >= head[i - 1].bottom - 1), label + ': the heading reads top to bottom');
          if (tab === 'profile') {
            await profileFacts();
            countryLists[`profile-${lang}`] = await countryNames('#cfg-country');
          }
        });
      }
    }
    const client = countryLists[`client-${lang}`];
    const profile = countryLists[`profile-${lang}`];
    check(JSON.stringify(client) === JSON.stringify(profile), lang + ': the client form and the profile offer one country list (' + client.join(', ') + ')');
    check(client.slice(0, 5).every((name) => name.length > 3 && name !== name.toUpperCase()), lang + ': the countries are named, not coded or shouted');
  }
  check(countryLists['client-de'][0] === 'Schweiz' && countryLists['client-fr'][0] === 'Suisse' && countryLists['client-it'][0] === 'Svizzera',
    'the country names follow the interface language');

  // A new installation: first run, the welcome choice, the tour, the profile still empty, the lock screen.
  page = await open(null, { width: WIDTHS[0], height: HEIGHT });
  await page.waitForSelector('.setup-card');
  for (const lang of LANGS) {
    await page.click(`[data-action="setLang"][data-arg-code="${lang}"]`);
    await page.waitForFunction((l) => document.documentElement.lang === l, lang);
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: HEIGHT });
      await screen(`first-run-${lang}-${width}`, async () => {}, false);
    }
  }
  await page.click('[data-action="setLang"][data-arg-code="en"]');
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  await page.click('#setup-start');
  await page.waitForSelector('#welcome-choice');
  for (const lang of LANGS) {
    await setLang(lang);
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: HEIGHT });
      await screen(`welcome-choice-${lang}-${width}`, async () => {}, false);
    }
  }
  await page.click('#welcome-tour');
  await page.waitForSelector('#tour-card');
  for (const lang of LANGS) {
    await setLang(lang);
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: HEIGHT });
      // Every card, forward to the last (Next is debounced by 350 ms); the tour then starts over from the help tab.
      for (let card = 1; card <= 10; card++) {
        await page.waitForSelector(`#tour-card[data-step="${card}"]`);
        await screen(`tour-${String(card).padStart(2, '0')}-${lang}-${width}`, async () => {
          const icon = await page.$$eval('#tour-card .tour-icon > svg.icon path', (paths) => paths.map((p) => p.getAttribute('d')));
          check(icon.length === 1 && icon[0].length > 8, label + ': the card shows its drawn icon');
          const dots = await page.$$eval('#tour-card .tour-dot', (ds) => ds.map((d) => d.className.replace('tour-dot', '').trim() || 'later'));
          const want = Array.from({ length: 10 }, (_, i) => (i < card - 1 ? 'passed' : i === card - 1 ? 'current' : 'later'));
          check(JSON.stringify(dots) === JSON.stringify(want), label + ': the dots show passed, current and later cards (' + dots.join(' ') + ')');
        }, false);
        if (card < 10) { await page.waitForTimeout(360); await page.click('#tour-next'); }
      }
      if (!(lang === LANGS[LANGS.length - 1] && width === WIDTHS[WIDTHS.length - 1])) {
        await page.click('#tour-finish');
        await page.waitForSelector('#tour-card', { state: 'detached' });
        await goto('settings');
        await page.click('#settings-tab-help');
        await page.click('[data-action="tutorial.start"]');
        await page.waitForSelector('#tour-card[data-step="1"]');
      }
    }
  }
  await page.click('#tour-finish');
  await page.waitForSelector('#tour-card', { state: 'detached' });

  // The profile tab of a new installation: no strip with a lone dash.
  await goto('settings');
  await page.click('#settings-tab-profile');
  await page.waitForSelector('#cfg-form');
  for (const lang of LANGS) {
    await setLang(lang);
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: HEIGHT });
      await screen(`settings-profile-empty-${lang}-${width}`, async () => {
        const strips = await page.$$eval('#settings-profile .summary-strip', (ss) => ss.map((s) => s.innerText.trim()));
        check(strips.every((text) => text.replace(/[—\s]/g, '') !== ''), label + ': no summary strip stands empty or with a lone dash');
      });
    }
  }

  // The lock screen: protection switched on once, then locked and drawn in every language.
  await setLang('en');
  await page.click('#settings-tab-security');
  await page.click('[data-action="sec.mode"][data-arg-mode="create"]');
  await page.fill('#sec-create-form input[name="password"]', 'Looks-Check-2026!');
  await page.fill('#sec-create-form input[name="confirm"]', 'Looks-Check-2026!');
  await page.click('#sec-create-form button[type="submit"]');
  await page.waitForSelector('#recovery-key-dialog', SLOW);
  await page.click('[data-action="rk.dismiss"]');
  await page.waitForSelector('#recovery-key-dialog', { state: 'detached' });
  for (const lang of LANGS) {
    await setLang(lang);
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: HEIGHT });
      await screen(`header-protected-${lang}-${width}`);
    }
  }
  await page.click('.lock-btn');
  await page.waitForSelector('#lock-form');
  for (const lang of LANGS) {
    await page.selectOption('#lock-lang', lang);
    await page.waitForFunction((l) => document.documentElement.lang === l, lang);
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: HEIGHT });
      await screen(`lock-${lang}-${width}`, async () => {}, false);
    }
  }
} catch (error) {
  check(false, 'e2e run: ' + (error.stack || error));
  for (const server of servers) console.log(server.stderr());
} finally {
  const consoleErrors = errorLists.flat();
  check(consoleErrors.length === 0, 'no console errors' + (consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''));
  if (browser) await browser.close();
  for (const server of servers) await server.stop();
  for (const dir of dataDirs) rmSync(dir, { recursive: true, force: true });
}
process.exit(failed() ? 1 : 0);
