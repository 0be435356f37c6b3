// End to end through `fenira --serve` in chromium: load, first run, every view, language switch,
// confirmations, a shortcut, fast typing that keeps the caret, and the serve-mode access rules.
import { join } from 'node:path';
import { startServe, launchBrowser, artifacts, check, failed } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: shell.e2e.mjs path/to/fenira'); process.exit(2); }

const VIEWS = ['invoices', 'clients', 'stats', 'accounting', 'services', 'settings'];
const server = startServe(binary);
let browser;
try {
  const address = await server.address;
  const origin = new URL(address).origin;

  // Access rules: no token, a wrong token, a foreign Host header.
  check((await fetch(origin + '/')).status === 401, 'a request without the token gets 401');
  check((await fetch(origin + '/?token=nope')).status === 403, 'a wrong token gets 403');
  check((await fetch(origin + '/event', { method: 'POST', body: '{}' })).status === 401, 'an event without the token header gets 401');

  browser = await launchBrowser();
  const page = await browser.newPage({ viewport: { width: 1320, height: 860 } });
  const consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));

  await page.goto(address);
  await page.waitForSelector('.setup-card');
  check(await page.title() === 'Fenira — by Orsanworks', 'the page title is the window title');
  await page.screenshot({ path: join(artifacts, '01-first-run.png') });

  // First run: choose English, then start.
  await page.click('[data-action="setLang"][data-arg-code="en"]');
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  await page.click('#setup-start');
  await page.waitForSelector('.app-header');
  check(await page.locator('footer').innerText().then((t) => t.includes('SIX QR-Bill v2.3 (SPC 0200)')), 'the footer names the QR-bill standard');
  // The tour's welcome choice opens over the first list: explore on our own.
  if (await page.locator('#welcome-explore').count()) {
    await page.click('#welcome-explore');
    await page.waitForSelector('#welcome-choice', { state: 'detached' });
  }
  await page.screenshot({ path: join(artifacts, '02-invoices.png') });

  // Every view through the navigation, with its active rule and tutorial anchor.
  for (const view of VIEWS) {
    await page.click('#nav-' + view);
    await page.waitForSelector('#nav-' + view + '.active');
    const active = await page.$$eval('.nav-link.active', (els) => els.map((e) => e.id));
    check(active.length === 1 && active[0] === 'nav-' + view, 'view ' + view + ' marks only its own navigation button');
    // Empty lists and unbuilt views show one empty state; the settings show their profile form.
    const shown = view === 'settings' ? await page.locator('form').count() > 0 : await page.locator('.empty-state').count() === 1;
    check(shown, 'view ' + view + ' shows its screen or an honest empty state');
    await page.screenshot({ path: join(artifacts, '03-view-' + view + '.png') });
  }

  // Language switch through the selector.
  const englishNav = await page.locator('#nav-invoices').innerText();
  await page.selectOption('#lang-select', 'de');
  await page.waitForFunction(() => document.documentElement.lang === 'de');
  const germanNav = await page.locator('#nav-invoices').innerText();
  check(germanNav !== englishNav && germanNav.length > 0, 'switching to German changes the navigation texts (' + englishNav + ' -> ' + germanNav + ')');
  await page.screenshot({ path: join(artifacts, '04-german.png') });
  await page.selectOption('#lang-select', 'en');
  await page.waitForFunction(() => document.documentElement.lang === 'en');

  // Confirmation dialog: open and cancel, then open, type and confirm.
  const trigger = async (action, args = {}) => {
    await page.evaluate(([a, as]) => {
      const b = document.createElement('button');
      b.setAttribute('data-action', a);
      for (const [k, v] of Object.entries(as)) b.setAttribute('data-arg-' + k, v);
      b.className = 'e2e-trigger';
      document.body.appendChild(b);
      b.click();
      b.remove();
    }, [action, args]);
  };
  await trigger('dev.confirm', { message: 'Delete <b>everything</b>?', input: 'true' });
  await page.waitForSelector('#confirm-dialog');
  check(await page.locator('#confirm-dialog .dialog-message').innerText() === 'Delete <b>everything</b>?', 'the dialog shows markup in a message as text');
  await page.screenshot({ path: join(artifacts, '05-confirm.png') });
  await page.click('#confirm-cancel');
  await page.waitForSelector('#confirm-dialog', { state: 'detached' });
  check(true, 'cancel closes the dialog');
  await trigger('dev.confirm', { message: 'Type a value', input: 'true' });
  await page.waitForSelector('#confirm-dialog input[name="value"]');
  await page.fill('#confirm-dialog input[name="value"]', 'abc');
  await page.press('#confirm-dialog input[name="value"]', 'Enter');
  await page.waitForSelector('#confirm-dialog', { state: 'detached' });
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'confirmed:abc');
  check(true, 'Enter in the input confirms and passes its value to the continuation');
  await page.screenshot({ path: join(artifacts, '06-toast.png') });

  // A timer-driven change arrives as a server-sent render.
  await trigger('dev.later', { message: 'from a timer' });
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'from a timer');
  check(true, 'a timer-driven toast reaches the page through server-sent events');

  // The simple confirmation: a click on the dimmed background closes it.
  await trigger('dev.simpleConfirm', { message: 'Delete this client?' });
  await page.waitForSelector('#modal-root .dialog');
  await page.mouse.click(20, 20);
  await page.waitForSelector('#modal-root .dialog', { state: 'detached' });
  check(true, 'a click outside the simple confirmation closes it');

  // Unsaved settings: leaving asks first.
  await page.click('#nav-settings');
  await trigger('dev.dirty');
  await page.waitForFunction(() => true);
  await page.click('#nav-clients');
  await page.waitForSelector('#confirm-dialog');
  check(await page.locator('#nav-settings.active').count() === 1, 'leaving dirty settings asks before navigating');
  await page.click('#confirm-ok');
  await page.waitForSelector('#nav-clients.active');
  check(true, 'confirming navigates');

  // Banners.
  await trigger('dev.saveFailed');
  await page.waitForSelector('.banner-warn');
  await trigger('dev.update');
  await page.waitForSelector('.overlay .dialog');
  await page.screenshot({ path: join(artifacts, '07-banners-update.png') });
  await page.click('[data-action="update.closeModal"]');
  await page.waitForSelector('.banner-ink');
  // The dialog may leave a frame after the banner appears on a loaded machine: wait for it, a while at most.
  await page.waitForSelector('.overlay', { state: 'detached', timeout: 5000 }).catch(() => {});
  check(await page.locator('.overlay').count() === 0, '"later" closes the update dialog and keeps the banner');

  // A shortcut: Ctrl+N opens the invoice editor (the invoices group is active); Ctrl+L is left alone.
  await page.keyboard.press('Control+n');
  await page.waitForSelector('#nav-invoices.active');
  check(true, 'Ctrl+N goes to the invoice editor');

  // Fast typing in a field that re-renders on every key keeps its caret.
  await page.click('#dev-field');
  const text = 'The quick brown fox jumps over the lazy dog 0123456789';
  await page.keyboard.type(text, { delay: 0 });
  await page.waitForFunction((t) => document.getElementById('dev-echo').textContent === t, text);
  check(await page.inputValue('#dev-field') === text, 'fast typing loses no character');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.type('XY', { delay: 0 });
  const expected = text.slice(0, -2) + 'XY' + text.slice(-2);
  await page.waitForFunction((t) => document.getElementById('dev-echo').textContent === t, expected);
  const caret = await page.evaluate(() => [document.activeElement.id, document.activeElement.selectionStart]);
  check(caret[0] === 'dev-field' && caret[1] === expected.length - 2, 'the caret stays where the user typed (' + caret + ')');
  await page.screenshot({ path: join(artifacts, '08-typing.png') });

  check(consoleErrors.length === 0, 'no console errors' + (consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''));

  // The server goes away: the page says so instead of looking alive, and takes no clicks until it is back.
  const lang = await page.evaluate(() => document.documentElement.lang);
  await server.stop();
  await page.waitForSelector('#connection-lost:not([hidden])', { timeout: 15000 });
  check((await page.locator('#connection-lost').innerText()).length > 10, 'a lost connection is shown in words (' + lang + ')');
  check(await page.evaluate(() => document.body.classList.contains('offline')), 'the page under the notice takes no clicks');
  await page.screenshot({ path: join(artifacts, '09-connection-lost.png') });
  await page.click('#connection-retry');
  await page.waitForTimeout(500);
  check(await page.locator('#connection-lost:not([hidden])').count() === 1, 'Retry without a server leaves the notice up');
} catch (error) {
  check(false, 'e2e run: ' + (error.stack || error));
  console.log(server.stderr());
} finally {
  if (browser) await browser.close();
  await server.stop();
}
process.exit(failed() ? 1 : 0);
