// The Backup tab through `fenira --serve` in chromium, in German: the status says "never", "Run backup now"
// hands over a .fattz and the status turns to "today", and restoring that file asks first, then replaces the
// data and leaves the undo record. Screenshots at 1024 and 1360 px go to test-artifacts/e2e/backup-*.png.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServe, launchBrowser, artifacts, check, failed } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: backup.e2e.mjs path/to/fenira'); process.exit(2); }

const server = startServe(binary);
let browser;
try {
  const address = await server.address;
  browser = await launchBrowser();
  const page = await browser.newPage({ viewport: { width: 1360, height: 900 }, acceptDownloads: true });
  const consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));

  await page.goto(address);
  await page.waitForSelector('.setup-card');
  await page.click('[data-action="setLang"][data-arg-code="de"]');
  await page.waitForFunction(() => document.documentElement.lang === 'de');
  await page.click('#setup-start');
  await page.waitForSelector('#welcome-explore');
  await page.click('#welcome-explore');
  await page.waitForSelector('#welcome-choice', { state: 'detached' });

  await page.click('#nav-settings');
  await page.click('#settings-tab-backup');
  await page.waitForSelector('#backup-status');
  check((await page.locator('#backup-status').innerText()).includes('Noch nie'), 'a new installation has never been backed up');
  // The test-only typing panel is not part of the screen.
  await page.evaluate(() => { const dev = document.getElementById('dev-panel'); if (dev) dev.remove(); });
  for (const width of [1024, 1360]) {
    await page.setViewportSize({ width, height: 900 });
    await page.screenshot({ path: join(artifacts, `backup-tab-de-${width}.png`), fullPage: true });
  }

  const download = page.waitForEvent('download');
  await page.click('#backup-now');
  const file = await download;
  const saved = join(server.dataDir, '..', file.suggestedFilename());
  await file.saveAs(saved);
  check(/^fenira-backup-\d{4}-\d{2}-\d{2}\.fattz$/.test(file.suggestedFilename()), 'the backup is offered as a dated .fattz');
  const content = JSON.parse(readFileSync(saved, 'utf8'));
  check(content.magic === 'FATTZ' && content.type === 'full', 'the file is a full .fattz');
  check(!JSON.stringify(content).includes('lockPinHash'), 'no PIN hash leaves with the file');
  await page.waitForFunction(() => document.querySelector('#backup-status').innerText.includes('Heute'));
  check(true, 'the status says today after the export');
  await page.evaluate(() => { const dev = document.getElementById('dev-panel'); if (dev) dev.remove(); });
  await page.screenshot({ path: join(artifacts, 'backup-tab-de-after-export.png'), fullPage: true });

  await page.setInputFiles('#backup-restore-file', saved);
  await page.waitForSelector('#confirm-ok');
  await page.click('#confirm-ok');
  await page.waitForSelector('#confirm-ok', { state: 'detached' });
  await page.waitForFunction(() => document.body.innerText.includes('Daten importiert'));
  check(true, 'the restore says the data was imported');
  check(existsSync(join(server.dataDir, '_last_import_undo.json')), 'the restore left the undo record');

  // The restore point is offered in the client list and taken back from there.
  await page.click('#nav-clients');
  await page.click('#import-undo');
  await page.click('#import-undo-confirm');
  await page.waitForFunction(() => document.body.innerText.includes('Import rückgängig gemacht'));
  check(!existsSync(join(server.dataDir, '_last_import_undo.json')), 'the undo removed its record');

  // Delete all data: asked first, then the first-run screen with nothing left.
  await page.click('#nav-settings');
  await page.click('#settings-tab-backup');
  await page.click('#danger-reset');
  await page.waitForSelector('#confirm-ok');
  await page.evaluate(() => { const dev = document.getElementById('dev-panel'); if (dev) dev.remove(); });
  await page.screenshot({ path: join(artifacts, 'backup-delete-all-de-1360.png') });
  await page.click('#confirm-ok');
  await page.waitForFunction(() => document.body.innerText.includes('Daten gelöscht'));
  check(!existsSync(join(server.dataDir, 'vault.json')), 'the vault file is gone');
  await page.waitForSelector('.setup-card');
  check(true, 'with nothing left the first-run screen comes back');
  check(consoleErrors.length === 0, 'no console errors: ' + consoleErrors.join(' | '));
} catch (error) {
  console.log('FAIL ' + (error.stack || error));
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  await server.stop();
}
if (failed() > 0) process.exitCode = 1;
