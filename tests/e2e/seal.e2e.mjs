// End to end through `fenira --serve` in chromium, in French: an invoice issued with its seal shows the seal card
// (short code, key fingerprint) and verifies itself; its seal pasted into the Verify tab is authentic, unchanged
// and signed with the business's own key; the signing key exported as a key file and imported again. Screenshots
// of the card, the verdict and the Security tab at 1024 and 1360 px.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServe, launchBrowser, newWatchedPage, artifacts, check, failed } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: seal.e2e.mjs path/to/fenira'); process.exit(2); }

const shot = async (page, name, selector) => {
  await page.evaluate(() => { const dev = document.getElementById('dev-panel'); if (dev) dev.remove(); });
  for (const width of [1024, 1360]) {
    await page.setViewportSize({ width, height: 900 });
    if (selector) await page.locator(selector).scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(artifacts, 'seal-' + name + '-' + width + '.png') });
  }
  await page.setViewportSize({ width: 1360, height: 900 });
};

const server = startServe(binary);
let browser;
try {
  const address = await server.address;
  browser = await launchBrowser();
  const { page, consoleErrors } = await newWatchedPage(browser, { width: 1360, height: 900 });

  await page.goto(address);
  await page.waitForSelector('.setup-card');
  await page.click('[data-action="setLang"][data-arg-code="fr"]');
  await page.waitForFunction(() => document.documentElement.lang === 'fr');
  await page.click('#setup-start');
  await page.waitForSelector('#welcome-explore');
  await page.click('#welcome-explore');
  await page.waitForSelector('#welcome-choice', { state: 'detached' });

  // A client and an invoice.
  await page.click('#nav-clients');
  await page.click('.empty-state [data-action="client.new"]');
  await page.waitForSelector('#client-form');
  await page.fill('#cf-name', 'Horlogerie Vallée SA');
  await page.fill('#cf-zip', '1348');
  await page.fill('#cf-city', 'Le Brassus');
  await page.click('#client-save');
  await page.waitForSelector('.client-card');
  await page.click('#nav-invoices');
  await page.click('#inv-new');
  await page.waitForSelector('#inv-desc-0');
  check(await page.isChecked('#inv-seal'), 'the seal is on for a new invoice');
  await page.click('#inv-desc-0');
  await page.keyboard.type('Révision de mouvements', { delay: 0 });
  await page.keyboard.press('Tab');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('3', { delay: 0 });
  await page.keyboard.press('Tab');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('240', { delay: 0 });
  await page.waitForFunction(() => document.getElementById('inv-summary').textContent.includes('778.32'));
  await page.keyboard.press('Control+s');
  await page.waitForSelector('.invoice-detail-page');

  // The seal card.
  await page.waitForSelector('#inv-seal-code');
  check(await page.$('#inv-seal-off') === null, 'the card replaces the "without seal" notice');
  const code = (await page.textContent('#inv-seal-code')).trim();
  const keyFp = (await page.textContent('#inv-seal-key')).trim();
  check(/^[0-9A-F]{4}-[0-9A-F]{4}$/.test(code), 'the card shows the short code (' + code + ')');
  check(/^[0-9A-F]{4}-[0-9A-F]{4}$/.test(keyFp), 'the card shows the key fingerprint (' + keyFp + ')');
  check((await page.innerText('#inv-seal')).includes('Sceau numérique du document'), 'the card speaks French');
  await page.click('#inv-seal-verify');
  await page.waitForSelector('#inv-seal-check');
  const self = await page.innerText('#inv-seal-check');
  check(self.startsWith('✓') && self.includes(code), 'the document verifies itself (' + self + ')');
  await page.click('#inv-seal-payload summary');
  const payload = await page.inputValue('#inv-seal-payload textarea');
  check(payload.startsWith('https://verify.fenira.ch/?p=FAT2%3A'), 'the QR content is the full link');
  await shot(page, '01-card', '#inv-seal');

  // The Verify tab: the pasted seal is authentic, proven unchanged with the business's own key.
  await page.click('#nav-settings');
  await page.click('#settings-tab-verify');
  await page.waitForSelector('#seal-verify-input');
  await page.fill('#seal-verify-input', payload);
  await page.click('#seal-verify-btn');
  await page.waitForSelector('#seal-verdict');
  const verdict = await page.innerText('#seal-verdict');
  check(verdict.includes('Document authentique et intact'), 'the seal is authentic');
  check(verdict.includes('Inchangé depuis son scellement avec la clé ' + keyFp), 'the verdict says what is proven, with the key');
  check(verdict.includes('C’est la clé de signature de votre entreprise'), 'the verdict says the key is our own');
  check(verdict.includes('Horlogerie Vallée SA'), 'the verdict shows the customer');
  await shot(page, '02-verify', '#seal-verify');

  // The short code alone: found in the archive.
  await page.fill('#seal-verify-input', code.toLowerCase().replace('-', ' '));
  await page.click('#seal-verify-btn');
  await page.waitForFunction(() => document.querySelector('#seal-verdict') && document.querySelector('#seal-verdict').innerText.includes('archive'));
  check(await page.$('#seal-open-invoice') !== null, 'a typed short code is found in the archive');
  await shot(page, '03-lookup', '#seal-verify');

  // The key file: exported, then imported again.
  await page.click('#settings-tab-security');
  await page.waitForSelector('#seal-key');
  check((await page.innerText('#seal-key')).includes(keyFp), 'the Security tab shows the key fingerprint');
  const download = page.waitForEvent('download');
  await page.click('#seal-key-export');
  const file = await download;
  check(/^fenira-bizkey-\d{4}-\d{2}-\d{2}\.json$/.test(file.suggestedFilename()), 'the key file is offered as ' + file.suggestedFilename());
  const saved = join(server.dataDir, '..', file.suggestedFilename());
  await file.saveAs(saved);
  const keyFile = JSON.parse(readFileSync(saved, 'utf8'));
  check(keyFile.type === 'fenira-bizkey' && keyFile.privateKey && keyFile.privateKey.d && keyFile.pubKey, 'the key file holds the pair');
  await shot(page, '04-security', '#seal-key');
  await page.setInputFiles('#seal-key-file', saved);
  await page.waitForSelector('#confirm-ok');
  await shot(page, '05-import-confirm');
  await page.click('#confirm-ok');
  await page.waitForSelector('#confirm-ok', { state: 'detached' });
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('Clé importée'));
  check((await page.innerText('#seal-key')).includes(keyFp), 'the imported key is the same identity');

  check(consoleErrors.length === 0, 'no console errors: ' + consoleErrors.join(' | '));
} catch (error) {
  console.log('FAIL ' + (error.stack || error));
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  await server.stop();
}
if (failed() > 0) process.exitCode = 1;
