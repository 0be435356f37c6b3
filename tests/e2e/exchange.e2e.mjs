// End to end through `fenira --serve` in chromium, in French: a real SmartBusiness client export picked in the
// import wizard, its columns mapped, the preview, the import (the second row shares the first one's e-mail and is
// skipped), the client list, the undo offered there, then the clients exported again as CSV and read back;
// screenshots of every stage at 1024 and 1360 px.
import { join } from 'node:path';
import { readFileSync } from 'node:fs';
import { startServe, launchBrowser, newWatchedPage, artifacts, check, failed, sourceDir } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: exchange.e2e.mjs path/to/fenira'); process.exit(2); }

const shot = async (page, name) => {
  // The test-only typing panel is not part of the screen.
  await page.evaluate(() => { const dev = document.getElementById('dev-panel'); if (dev) dev.remove(); });
  for (const width of [1024, 1360]) {
    await page.setViewportSize({ width, height: 860 });
    await page.screenshot({ path: join(artifacts, 'exchange-' + name + '-' + width + '.png'), fullPage: true });
  }
  await page.setViewportSize({ width: 1360, height: 860 });
};

const server = startServe(binary);
let browser;
try {
  const address = await server.address;
  browser = await launchBrowser();
  const { page, consoleErrors } = await newWatchedPage(browser, { width: 1360, height: 860 });

  // First run in French, then "explore on my own".
  await page.goto(address);
  await page.waitForSelector('.setup-card');
  await page.click('[data-action="setLang"][data-arg-code="fr"]');
  await page.waitForFunction(() => document.documentElement.lang === 'fr');
  await page.click('#setup-start');
  await page.waitForSelector('#welcome-explore');
  await page.click('#welcome-explore');
  await page.waitForSelector('#welcome-choice', { state: 'detached' });

  // The wizard, from the client list's Import button.
  await page.click('#nav-clients');
  await page.click('[data-action="goto"][data-arg-view="clients-import"]');
  await page.waitForSelector('#import-upload');
  await shot(page, '01-upload');

  const fixture = join(sourceDir, 'tests', 'fixtures', 'exchange', 'smartbusiness_clients.csv');
  await page.setInputFiles('#import-file', fixture);
  await page.waitForSelector('#import-mapping');
  const line = await page.innerText('#import-file-line');
  check(line.includes('smartbusiness_clients.csv') && line.includes('2'), 'the mapping names the file and its two rows (' + line + ')');
  const nameColumn = await page.$$eval('#import-mapping select', (selects) => selects.findIndex((s) => s.value === 'name'));
  check(nameColumn === 4, 'the "name" column is recognised as the name (column ' + nameColumn + ')');
  // "address_code_1" is not a title the recognition knows: the user maps it to the postcode, and the choice
  // survives the redraw that follows.
  const codeColumn = await page.$$eval('#import-mapping th', (cells) => cells.findIndex((c) => c.innerText.includes('address_code_1')));
  await page.selectOption('#import-map-' + codeColumn, 'zip');
  await page.waitForFunction((id) => document.querySelector(id).value === 'zip', '#import-map-' + codeColumn);
  check(await page.inputValue('#import-map-' + codeColumn) === 'zip', 'the postcode mapping is kept after the redraw');
  await shot(page, '02-mapping');

  // Continue to the preview: one new client, and the second row, with the same e-mail, a duplicate of it.
  await page.click('#import-continue');
  await page.waitForSelector('#import-preview');
  const fresh = (await page.innerText('#import-stat-new .figure-value')).trim();
  const twins = (await page.innerText('#import-stat-dup .figure-value')).trim();
  check(fresh === '1' && twins === '1', 'the preview counts one new client and one duplicate (' + fresh + '/' + twins + ')');
  const table = await page.innerText('.import-preview-table');
  check(table.includes('Pinco Pallino SA') && table.includes('Cadro'), 'the preview lists the company and its place');
  await shot(page, '03-preview');

  await page.click('#import-execute');
  await page.waitForSelector('#import-done');
  const imported = (await page.innerText('#import-done-new .figure-value')).trim();
  const skipped = (await page.innerText('#import-done-skip .figure-value')).trim();
  check(imported === '1' && skipped === '1', 'one client imported, the one sharing its e-mail skipped (' + imported + '/' + skipped + ')');
  check((await page.innerText('#import-done')).includes('Importation'), 'the summary speaks French');
  await shot(page, '04-done');

  await page.click('#import-go-clients');
  await page.waitForSelector('.client-card');
  const list = await page.innerText('.clients-page, #app');
  check(list.includes('Pinco Pallino'), 'the client list shows the imported client');
  check(await page.isVisible('#import-undo'), 'the client list offers the undo of the import');
  await shot(page, '05-clients');

  // Export again as CSV: the download carries the imported client under the column titles the import knows.
  await page.click('[data-action="goto"][data-arg-view="clients-export"]');
  await page.waitForSelector('#export-content');
  const count = await page.innerText('#export-count');
  check(count.includes('1 / 1'), 'the export starts with every client chosen (' + count + ')');
  await shot(page, '06-export');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-download')]);
  const name = download.suggestedFilename();
  check(/^fenira-clients-\d{4}-\d{2}-\d{2}\.csv$/.test(name) || /\.csv$/.test(name), 'the export is a CSV file (' + name + ')');
  const file = join(server.dataDir, 'export.csv');
  await download.saveAs(file);
  const csv = readFileSync(file, 'utf8');
  check(csv.charCodeAt(0) === 0xfeff, 'the CSV starts with a byte-order mark');
  check(csv.includes('Pinco Pallino') && csv.includes('prova@example.ch') && csv.includes('6593'), 'the CSV holds the client with its postcode (' + csv.split('\r\n')[1] + ')');
  check(csv.split('\r\n')[0].includes('Nom'), 'the header is in French (' + csv.split('\r\n')[0].slice(1, 60) + ')');

  // The catalogue: a price list with Swiss prices and an outdated VAT rate, previewed, imported, then undone.
  await page.click('#nav-services');
  await page.waitForSelector('.services-page');
  const priceList = 'Codice;Descrizione;Prezzo;IVA\nA1;Vite 8x30;16,75;8.1\nA2;Dado M8;1.234,50;7.7 %\nA3;;;\n';
  await page.setInputFiles('#svcx-file', { name: 'listino.csv', mimeType: 'text/csv', buffer: Buffer.from(priceList, 'utf8') });
  await page.waitForSelector('#svcx-dialog');
  const counts = (await page.innerText('#svcx-new .figure-value')).trim() + '/' + (await page.innerText('#svcx-bad .figure-value')).trim();
  check(counts === '2/1', 'the price list previews two new services and one rejected row (' + counts + ')');
  await shot(page, '07-catalogue-import');
  await page.click('#svcx-confirm');
  await page.waitForSelector('#svcx-undo');
  const summary = await page.innerText('#svcx-dialog');
  check(summary.includes('A3') || summary.includes('—'), 'the summary lists the rejected line');
  await shot(page, '08-catalogue-summary');
  await page.click('#svcx-close');
  await page.waitForSelector('#svcx-dialog', { state: 'detached' });
  const rows = await page.innerText('.services-page');
  check(rows.includes('Dado M8') && /1.?234\.50/.test(rows) && rows.includes('16.75'), 'the catalogue lists the imported prices');
  check(await page.isVisible('#svcx-export'), 'the catalogue offers its CSV export');
  const [catalogue] = await Promise.all([page.waitForEvent('download'), page.click('#svcx-export')]);
  check(/^fenira-.*\.csv$/.test(catalogue.suggestedFilename()), 'the catalogue downloads as CSV (' + catalogue.suggestedFilename() + ')');

  // The undo of the client import, asked in a banner over the client list.
  await page.click('#nav-clients');
  await page.click('#import-undo');
  await page.waitForSelector('.import-undo-banner');
  await shot(page, '09-undo-banner');
  await page.click('#import-undo-confirm');
  await page.waitForSelector('.client-card', { state: 'detached' });
  check(!(await page.isVisible('#import-undo')), 'after the undo the client list is empty and offers no undo');

  check(consoleErrors.length === 0, 'no console errors (' + consoleErrors.join(' | ') + ')');
} catch (error) {
  console.log('FAIL ' + (error && error.stack ? error.stack : error));
  check(false, 'the run completed; stderr: ' + server.stderr().slice(-2000));
} finally {
  if (browser) await browser.close();
  await server.stop();
}
process.exit(failed() ? 1 : 0);
