// The newcomer's first minutes through `fenira --serve` in chromium: first run, the welcome choice, the
// company profile with IBAN, QR-IBAN and logo, the settings tabs and the guided tour. Screenshots of each
// step go to test-artifacts/e2e/settings-*.png; the run must not log a single console error.
import { join } from 'node:path';
import { startServe, launchBrowser, artifacts, check, failed } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: settings.e2e.mjs path/to/fenira'); process.exit(2); }

// Swiss IBANs with correct check digits (ISO 13616), PostFinance: IID 09000 ordinary, 30000 QR.
function swissIban(bban) {
  const digits = bban + '121700';
  let rest = 0;
  for (const c of digits) rest = (rest * 10 + Number(c)) % 97;
  const check = String(98 - rest).padStart(2, '0');
  return 'CH' + check + bban;
}
const IBAN = swissIban('09000000012345678');
const QR_IBAN = swissIban('30000000012345678');
const grouped = (s) => s.replace(/(.{4})/g, '$1 ').trim();

const server = startServe(binary);
let browser;
const shot = (page, name) => page.screenshot({ path: join(artifacts, 'settings-' + name + '.png'), fullPage: true });
try {
  const address = await server.address;
  browser = await launchBrowser();
  const page = await browser.newPage({ viewport: { width: 1360, height: 900 } });
  const consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  let dialogs = 0;
  page.on('dialog', (d) => { dialogs += 1; d.dismiss(); });

  // First run: English, Start; the welcome choice appears over the empty invoice list.
  await page.goto(address);
  await page.waitForSelector('.setup-card');
  await page.click('[data-action="setLang"][data-arg-code="en"]');
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  await shot(page, '01-first-run');
  await page.click('#setup-start');
  await page.waitForSelector('#welcome-choice');
  check(await page.locator('#welcome-choice').innerText().then((t) => t.includes('guided tour')), 'the welcome choice offers the guided tour');
  await shot(page, '02-welcome-choice');
  await page.click('#welcome-explore');
  await page.waitForSelector('#welcome-choice', { state: 'detached' });

  // The company profile.
  await page.click('#nav-settings');
  await page.waitForSelector('#cfg-form');
  check(await page.locator('#cfg-save-bar.shown').count() === 0, 'a fresh profile opens without the save bar');
  await shot(page, '03-profile-empty');
  const type = async (id, value) => { await page.fill(id, value); await page.waitForTimeout(120); };
  await type('#cfg-name', 'Studio Rossi SA');
  await page.waitForSelector('#cfg-save-bar.shown');
  check(true, 'typing shows the save bar');
  await type('#cfg-street', 'Via Nassa');
  await type('#cfg-number', '5');
  await type('#cfg-zip', '6900');
  await type('#cfg-city', 'Lugano');
  await type('#cfg-email', 'info@rossi.ch');
  await type('#cfg-phoneLocal', '091 123 45 67');
  await page.waitForFunction(() => document.querySelector('#cfg-phoneLocal').value === '91 123 45 67');
  check(true, 'the phone field drops the national 0 while it has the focus');
  await type('#cfg-website', 'rossi.ch');
  await page.locator('#cfg-website').blur();
  // The IBAN mask follows the keys: grouped and in capitals as typed, the caret kept among the characters, and
  // Backspace just after a mask blank takes the character before it.
  await page.click('#cfg-iban');
  await page.keyboard.type('ch9300762011623852957', { delay: 30 });
  await page.waitForFunction(() => document.querySelector('#cfg-iban').value === 'CH93 0076 2011 6238 5295 7');
  check(true, 'the IBAN is grouped while it is typed');
  const caretOf = () => page.evaluate(() => document.querySelector('#cfg-iban').selectionStart);
  await page.evaluate(() => document.querySelector('#cfg-iban').setSelectionRange(10, 10));
  await page.keyboard.press('Backspace');
  await page.waitForFunction(() => document.querySelector('#cfg-iban').value === 'CH93 0072 0116 2385 2957');
  check(await caretOf() === 8, 'Backspace after a mask blank removes the digit before it; the caret stays there');
  await page.keyboard.type('6');
  await page.waitForFunction(() => document.querySelector('#cfg-iban').value === 'CH93 0076 2011 6238 5295 7');
  check(await caretOf() === 9, 'a digit typed in the middle keeps the caret after it');
  await page.locator('#cfg-iban').blur();
  // A QR-IBAN typed into the IBAN field is recognised and moved.
  await type('#cfg-iban', QR_IBAN.toLowerCase());
  await page.waitForSelector('#iban-move');
  await shot(page, '04-qr-iban-in-iban-field');
  await page.click('#iban-move');
  await page.waitForFunction(() => document.querySelector('#qriban-notice').innerText.includes('QR-IBAN'));
  check((await page.inputValue('#cfg-bankBic')) === 'POFICHBEXXX', 'the bank BIC is filled from the directory');
  check((await page.inputValue('#cfg-bankName')).includes('PostFinance'), 'the bank name is filled from the directory');
  await type('#cfg-iban', IBAN);
  await page.waitForFunction(() => document.querySelector('#iban-notice').innerText.includes('Normal IBAN'));
  await page.locator('#cfg-iban').blur();
  await page.waitForFunction((v) => document.querySelector('#cfg-iban').value === v, grouped(IBAN));
  check(true, 'the IBAN is shown in groups of four after leaving the field');

  // A logo made by the page's canvas (PNG), then saved.
  const png = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 900; c.height = 300;
    const g = c.getContext('2d');
    g.fillStyle = '#d52b1e'; g.fillRect(0, 0, 900, 300);
    g.fillStyle = '#ffffff'; g.font = 'bold 160px sans-serif'; g.fillText('ROSSI', 60, 210);
    return c.toDataURL('image/png').split(',')[1];
  });
  await page.setInputFiles('#cfg-logo-file', { name: 'logo.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64') });
  await page.waitForSelector('#logo-preview');
  check(await page.locator('#doc-editor image').count() === 1, 'the header editor draws the logo');
  await page.fill('#cfg-brandColor', '#1e4fd5');
  await page.waitForTimeout(150);
  await shot(page, '05-profile-filled');
  await page.click('#cfg-save');
  await page.waitForSelector('#toast.show');
  check((await page.locator('#toast').innerText()).includes('Configuration saved'), 'saving toasts "Configuration saved"');
  await page.waitForSelector('#cfg-save-bar.shown', { state: 'detached' }).catch(() => {});
  check(await page.locator('#cfg-save-bar.shown').count() === 0, 'after saving the save bar is gone');
  check((await page.locator('.summary-strip').innerText()).includes(grouped(IBAN)), 'the summary strip shows the IBAN in groups');
  check((await page.inputValue('#cfg-phone')) === '+41 91 123 45 67', 'the phone typed last is stored as shown');
  await shot(page, '06-profile-saved');

  // A refused save keeps the profile: QR-IBAN field holding a normal IBAN.
  await type('#cfg-qrIban', IBAN);
  await page.click('#cfg-save');
  await page.waitForSelector('#toast.show.err');
  check((await page.locator('#toast').innerText()).includes('not a QR-IBAN'), 'a normal IBAN in the QR-IBAN field is refused');
  await shot(page, '07-refused-save');
  await page.click('#cfg-discard');
  await page.waitForSelector('#confirm-ok');
  await page.click('#confirm-ok');
  await page.waitForFunction((v) => document.querySelector('#cfg-qrIban').value === v, grouped(QR_IBAN));
  check(true, 'discarding brings back the saved QR-IBAN');

  // An SVG with a script: shown only as an image, the script never runs.
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="120" height="40" onload="alert(2)"><script>document.title="owned";alert(1)</script>' +
    '<rect width="120" height="40" fill="#2f6e3a"/></svg>';
  await page.setInputFiles('#cfg-logo-file', { name: 'logo.svg', mimeType: 'image/svg+xml', buffer: Buffer.from(svg) });
  await page.waitForFunction(() => (document.querySelector('#logo-preview') || {}).src?.startsWith('data:image/svg+xml'));
  await page.waitForTimeout(300);
  check(dialogs === 0 && (await page.title()) !== 'owned', 'an SVG logo with a script has no script effect');
  check(await page.locator('#app script, #app svg script').count() === 0, 'no script element reaches the page');
  await page.click('#cfg-discard');
  await page.click('#confirm-ok');

  // "Copy signature" in a browser: the page writes the rich text and answers, and only then is it said.
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(address).origin });
  await page.click('#settings-tab-prefs');
  await page.waitForSelector('#sig-preview');
  await page.click('[data-action="prefs.sigCopy"]');
  await page.waitForFunction(() => document.querySelector('#toast').className.includes('show') &&
    /signature/i.test(document.querySelector('#toast').innerText));
  check((await page.locator('#toast').innerText()).includes('Signature copied'), 'the signature copy is confirmed by the browser');
  const pasted = await page.evaluate(async () => {
    const items = await navigator.clipboard.read({ unsanitized: ['text/html'] });
    if (!items.length || !items[0].types.includes('text/html')) return { types: items.length ? items[0].types : [] };
    return { types: items[0].types, html: await (await items[0].getType('text/html')).text() };
  });
  check(pasted.types.includes('text/html') && pasted.types.includes('text/plain'), 'the signature is on the clipboard as HTML and text (' + pasted.types + ')');
  check((pasted.html || '').includes('border-left:3px solid'), 'the copied HTML keeps its inline styles for the e-mail program');

  // Settings tabs.
  for (const tab of ['prefs', 'security', 'help', 'about']) {
    await page.click('#settings-tab-' + tab);
    await page.waitForSelector('#settings-' + tab);
    await shot(page, '08-tab-' + tab);
  }
  check((await page.locator('.summary-strip').innerText()).includes('by Orsanworks'), 'the about tab names the maker');

  // The tour from the help tab.
  await page.click('#settings-tab-help');
  await page.click('#help-start-tutorial');
  await page.waitForSelector('#tour-card[data-step="1"]');
  await shot(page, '09-tour-card-1');
  await page.dblclick('#tour-next');
  await page.waitForSelector('#tour-card[data-step="2"]');
  await page.waitForTimeout(500);
  check(await page.locator('#tour-card[data-step="2"]').count() === 1, 'a double click on Next moves one card');
  for (let step = 3; step <= 10; step += 1) {
    await page.waitForTimeout(380);
    await page.click('#tour-next');
    await page.waitForSelector(step === 10 ? '#tour-finish' : '#tour-card[data-step="' + step + '"]');
    if (step === 4) await shot(page, '10-tour-card-4');
  }
  await shot(page, '11-tour-final');
  await page.click('#tour-finish');
  await page.waitForSelector('#tour-card', { state: 'detached' });
  check(await page.locator('#nav-invoices.active').count() === 1, 'finishing the tour goes to the invoice list');
  await page.click('#nav-clients');
  await page.waitForSelector('#nav-clients.active');
  await shot(page, '12-clients');

  check(consoleErrors.length === 0, 'no console errors' + (consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''));
} catch (error) {
  check(false, 'the journey ran to the end: ' + error.message);
} finally {
  if (browser) await browser.close();
  await server.stop();
}
const count = failed();
console.log(count === 0 ? 'settings end-to-end: all checks passed' : 'settings end-to-end: ' + count + ' failed');
process.exit(count === 0 ? 0 : 1);
