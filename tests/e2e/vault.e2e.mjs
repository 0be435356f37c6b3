// The vault through `fenira --serve` in chromium, across restarts on one data directory: data kept without
// protection; protection switched on (strength meter, the recovery key shown once); Ctrl+L, the Caps Lock
// hint, a wrong and a right password; the lock screen first after a restart; a changed password that
// refuses the old one after a restart; the forgotten-password path with the recovery key. Screenshots go to
// test-artifacts/e2e/vault-*.png; the run must not log a single console error.
import { mkdtempSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServe, newWatchedPage, artifacts, check, failed } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: vault.e2e.mjs path/to/fenira'); process.exit(2); }

// A Swiss IBAN with correct check digits (ISO 13616), PostFinance.
function swissIban(bban) {
  let rest = 0;
  for (const c of bban + '121700') rest = (rest * 10 + Number(c)) % 97;
  return 'CH' + String(98 - rest).padStart(2, '0') + bban;
}
const IBAN = swissIban('09000000012345678');

const dataDir = mkdtempSync(join(tmpdir(), 'fenira-e2e-vault-'));

const SLOW = { timeout: 60000 }; // key derivations on a busy machine
const errorLists = [];
let browser;
let server;
let page;
let step = 0;
const shot = (name) => page.screenshot({ path: join(artifacts, 'vault-' + String(++step).padStart(2, '0') + '-' + name + '.png'), fullPage: true });
const toastSays = (text) => page.waitForFunction((t) => document.getElementById('toast').innerText.includes(t), text, SLOW).then(() => true, () => false);

// Saves complete on the app's worker after the reply: look at the file until it holds what is expected.
async function fileSoonHolds(name, predicate) {
  for (let i = 0; i < 100; i++) {
    try { if (predicate(readFileSync(join(dataDir, name), 'utf8'))) return true; } catch { /* not there yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  return false;
}

async function restart() {
  if (page) await page.close();
  if (server) await server.stop();
  // The same data directory on every start; it is removed at the end of the run.
  server = startServe(binary, { LANG: 'en_US.UTF-8' }, dataDir);
  const address = await server.address;
  const watched = await newWatchedPage(browser, { width: 1280, height: 860 });
  page = watched.page;
  errorLists.push(watched.consoleErrors);
  await page.goto(address);
}

async function unlock(password) {
  await page.waitForSelector('#lock-form');
  await page.fill('#lock-password', password);
  await page.press('#lock-password', 'Enter');
}

async function companyName() {
  await page.click('#nav-settings');
  await page.click('#settings-tab-profile').catch(() => {});
  await page.waitForSelector('#cfg-name');
  return page.inputValue('#cfg-name');
}

async function openSecurity() {
  await page.click('#nav-settings');
  await page.waitForSelector('#settings-tab-security');
  await page.click('#settings-tab-security');
  await page.waitForSelector('#protection-section');
}

try {
  browser = await launchBrowser();

  // Without protection: the data survives a restart.
  await restart();
  await page.waitForSelector('.setup-card');
  await page.click('[data-action="setLang"][data-arg-code="en"]');
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  await page.click('#setup-start');
  await page.waitForSelector('#welcome-choice');
  await page.click('#welcome-explore');
  await page.waitForSelector('#welcome-choice', { state: 'detached' });
  await page.click('#nav-settings');
  await page.waitForSelector('#cfg-form');
  for (const [id, value] of [['#cfg-name', 'Tresor Test SA'], ['#cfg-street', 'Via Nassa'], ['#cfg-number', '5'], ['#cfg-zip', '6900'], ['#cfg-city', 'Lugano'],
    ['#cfg-email', 'info@tresor.ch'], ['#cfg-phoneLocal', '091 123 45 67'], ['#cfg-iban', IBAN]]) {
    await page.fill(id, value);
    await page.waitForTimeout(120);
  }
  await page.locator('#cfg-iban').blur();
  await page.click('#cfg-save');
  const saved = await toastSays('Configuration saved');
  if (!saved) { await shot('profile-not-saved'); console.log('toast: ' + await page.locator('#toast').innerText()); }
  check(saved, 'the profile is saved');
  check(await fileSoonHolds('vault.json', (text) => text.includes('Tresor Test SA')), 'vault.json holds the data in plain text while unprotected');

  await restart();
  check((await page.locator('.setup-card').count()) === 0, 'a restart does not show the first-run screen again');
  check((await companyName()) === 'Tresor Test SA', 'the company name is there after a restart');

  // The page reports user activity (for the inactivity lock) without a reply that disturbs anything.
  const activity = page.waitForRequest((r) => r.url().endsWith('/event') && (r.postData() || '').includes('session.activity'), { timeout: 20000 });
  await page.mouse.move(200, 200);
  await page.mouse.move(260, 240);
  check(await activity.then((r) => r.response()).then((res) => res && res.status() < 300, () => false), 'mouse movement is reported to the app as activity');

  // Enable protection: the meter follows the typing.
  await openSecurity();
  await page.click('[data-action="sec.mode"][data-arg-mode="create"]');
  await page.waitForSelector('#sec-create-form');
  await page.fill('#sec-create-form input[name="password"]', 'abcdefgh');
  await page.waitForSelector('#pw-meter-create .pw-meter[data-score="1"][data-level="weak"]');
  check((await page.locator('#pw-meter-create').innerText()).includes('weak'), 'a lower-case password is rated weak');
  await page.fill('#sec-create-form input[name="password"]', 'Tresor-2026!');
  await page.waitForSelector('#pw-meter-create .pw-meter[data-score="5"][data-level="strong"]');
  check(await page.locator('#pw-meter-create .pw-meter-bar').isVisible(), 'the strength meter is visible and rates the password strong');
  await shot('meter');
  await page.fill('#sec-create-form input[name="confirm"]', 'Tresor-2026!');
  await page.click('#sec-create-form button[type="submit"]');
  await page.waitForSelector('#recovery-key-dialog', SLOW);
  const recoveryKey = (await page.locator('#recovery-key-text').innerText()).trim();
  check(/^[A-Z0-9]{5}(-[A-Z0-9]{5}){4}-[A-Z0-9]$/.test(recoveryKey), 'the recovery key is shown: ' + recoveryKey);
  await shot('recovery-key');
  await page.click('[data-action="rk.copy"]');
  check(await toastSays('Key copied'), 'copying the key toasts "Key copied"');
  await page.click('[data-action="rk.dismiss"]');
  await page.waitForSelector('#recovery-key-dialog', { state: 'detached' });
  await page.reload();
  await page.waitForSelector('#protection-section');
  check((await page.locator('#recovery-key-dialog').count()) === 0, 'the recovery key is shown once only');
  check((await page.locator('#protection-section').innerText()).includes('Generated on'), 'the Security tab says when the key was generated');
  check(await fileSoonHolds('vault.json', (text) => !text.includes('Tresor Test SA') && text.includes('"__enc"')), 'vault.json is an envelope, without the plain data');

  // Ctrl+L locks; the Caps Lock hint; a wrong and the right password.
  await page.keyboard.press('Control+l');
  await page.waitForSelector('#lock-form');
  await page.focus('#lock-password');
  await page.keyboard.press('A');
  check(await page.locator('#caps-hint').isVisible(), 'an upper-case letter without Shift shows the Caps Lock hint');
  await page.keyboard.press('b');
  check(!(await page.locator('#caps-hint').isVisible()), 'a lower-case letter without Shift hides it');
  await shot('locked');
  await unlock('wrong-password');
  check(await toastSays('Wrong password'), 'a wrong password is refused');
  check((await page.locator('#lock-form').count()) === 1, 'the lock screen stays after a wrong password');
  check((await page.inputValue('#lock-password')) === '', 'a wrong password is cleared from the field');
  await unlock('Tresor-2026!');
  await page.waitForSelector('#lock-form', { state: 'detached', ...SLOW });
  check((await companyName()) === 'Tresor Test SA', 'the right password unlocks and the data is there');

  // A restart begins with the lock screen.
  await restart();
  await page.waitForSelector('#lock-form');
  check(true, 'after a restart the lock screen comes first');
  await unlock('Tresor-2026!');
  await page.waitForSelector('#lock-form', { state: 'detached', ...SLOW });
  check((await companyName()) === 'Tresor Test SA', 'unlocked after the restart, the data is there');

  // Change the password; after a restart the old one is refused.
  await openSecurity();
  await page.click('[data-action="sec.mode"][data-arg-mode="change"]');
  await page.waitForSelector('#sec-change-form');
  await page.fill('#sec-change-form input[name="current"]', 'Tresor-2026!');
  await page.fill('#sec-change-form input[name="password"]', 'Changed#Pass42');
  await page.fill('#sec-change-form input[name="confirm"]', 'Changed#Pass42');
  await page.click('#sec-change-form button[type="submit"]');
  check(await toastSays('Password changed'), 'the password is changed');
  await restart();
  await unlock('Tresor-2026!');
  check(await toastSays('Wrong password'), 'after a restart the old password is refused');
  await unlock('Changed#Pass42');
  await page.waitForSelector('#lock-form', { state: 'detached', ...SLOW });
  check((await companyName()) === 'Tresor Test SA', 'the new password opens the data');

  // Ctrl+L at once after "Change password": the change completes its write, then the lock follows.
  await openSecurity();
  await page.click('[data-action="sec.mode"][data-arg-mode="change"]');
  await page.waitForSelector('#sec-change-form');
  await page.fill('#sec-change-form input[name="current"]', 'Changed#Pass42');
  await page.fill('#sec-change-form input[name="password"]', 'Locked#Pass77');
  await page.fill('#sec-change-form input[name="confirm"]', 'Locked#Pass77');
  await page.click('#sec-change-form button[type="submit"]');
  await page.keyboard.press('Control+l');
  await page.waitForSelector('#lock-form', SLOW);
  await restart();
  await unlock('Locked#Pass77');
  await page.waitForSelector('#lock-form', { state: 'detached', ...SLOW });
  check((await companyName()) === 'Tresor Test SA', 'Ctrl+L right after a password change: the new password opens every record');

  // Forgot the password: the recovery key opens, then a new password is required.
  await restart();
  await page.waitForSelector('#lock-form');
  await page.click('[data-action="lock.step"][data-arg-step="3"]');
  await page.waitForSelector('#lock-recovery-form');
  await page.fill('#lock-recovery-form input[name="key"]', recoveryKey.toLowerCase());
  await page.click('#lock-recovery-form button[type="submit"]');
  await page.waitForSelector('#force-password-dialog', SLOW);
  check(true, 'the recovery key unlocks and asks for a new password');
  await shot('forced-new-password');
  await page.fill('#force-password-dialog input[name="password"]', 'Recovered#2026');
  await page.fill('#force-password-dialog input[name="confirm"]', 'Recovered#2026');
  await page.click('#force-password-dialog button[type="submit"]');
  await page.waitForSelector('#force-password-dialog', { state: 'detached', ...SLOW });
  check((await companyName()) === 'Tresor Test SA', 'the data is there after the recovery');
  await restart();
  await unlock('Recovered#2026');
  await page.waitForSelector('#lock-form', { state: 'detached', ...SLOW });
  check((await companyName()) === 'Tresor Test SA', 'the password set after the recovery opens the data after a restart');

  const consoleErrors = errorLists.flat();
  check(consoleErrors.length === 0, 'no console errors' + (consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''));
} catch (error) {
  if (page) await shot('failure').catch(() => {});
  check(false, 'the journey ran to the end: ' + error.message);
} finally {
  if (browser) await browser.close();
  if (server) await server.stop();
  rmSync(dataDir, { recursive: true, force: true });
}
process.exit(failed() ? 1 : 0);
