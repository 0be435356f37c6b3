// End to end through `fenira --serve` in chromium: a Swiss client typed with postal-code completion by
// keyboard, no suggestions for Italy, a hostile name shown as text on every client screen, and screenshots of
// the list, the form with a validation error and the profile.
import { join } from 'node:path';
import { startServe, launchBrowser, newWatchedPage, completeFirstRunInEnglish, artifacts, check, failed } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
if (!binary) { console.error('usage: clients.e2e.mjs path/to/fenira'); process.exit(2); }

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const server = startServe(binary);
let browser;
try {
  const address = await server.address;
  browser = await launchBrowser();
  const { page, consoleErrors } = await newWatchedPage(browser);
  await completeFirstRunInEnglish(page, address);

  await page.click('#nav-clients');
  await page.waitForSelector('.empty-state');
  await page.click('.empty-state [data-action="client.new"]');
  await page.waitForSelector('#client-form');

  // Name, then the postal code by keyboard: type, Down, Enter.
  await page.click('#cf-name');
  await page.keyboard.type(HOSTILE, { delay: 0 });
  await page.click('#cf-zip');
  await page.keyboard.type('690', { delay: 20 });
  await page.waitForSelector('#zip-suggest [role="option"]');
  const first = await page.$eval('#zip-suggest [role="option"]', (o) => [o.getAttribute('data-arg-zip'), o.getAttribute('data-arg-place')]);
  check(first[0].startsWith('690'), 'typing 690 suggests postal codes starting with 690 (' + first.join(' ') + ')');
  await page.keyboard.press('ArrowDown');
  check(await page.$eval('#zip-suggest [role="option"]', (o) => o.classList.contains('active')), 'Down highlights the first suggestion');
  await page.keyboard.press('ArrowUp');
  check(await page.$eval('#zip-suggest [role="option"]', (o) => o.classList.contains('active')), 'Up stops at the first suggestion');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('#zip-suggest [role="option"]'));
  check(await page.inputValue('#cf-zip') === first[0], 'Enter puts the postal code into its field');
  check(await page.inputValue('#cf-city') === first[1], 'Enter puts the place into its field');
  check(await page.evaluate(() => document.activeElement && document.activeElement.id) === 'cf-city', 'the focus moves to the place field');
  check(await page.$('#client-form') !== null && (await page.locator('.client-card').count()) === 0, 'Enter on a suggestion does not submit the form');

  await page.fill('#cf-street', 'Via Nassa');
  await page.fill('#cf-number', '5');
  await page.click('#cf-phoneLocal');
  await page.keyboard.type('0911234567', { delay: 15 });
  await page.waitForFunction(() => document.getElementById('cf-phoneLocal').value === '91 123 45 67');
  check(true, 'the phone is regrouped 2-3-2-2 without its national 0');
  await page.fill('#cf-email', 'info@example.ch');
  await page.click('#client-save');
  await page.waitForSelector('.client-card');
  check(await page.$eval('.client-card-name', (e) => e.textContent) === HOSTILE, 'the list shows the hostile name as text');
  await page.screenshot({ path: join(artifacts, 'clients-01-list.png') });

  await page.click('.client-card');
  await page.waitForSelector('.client-detail');
  check(await page.$eval('.detail-name', (e) => e.textContent) === HOSTILE, 'the profile shows the hostile name as text');
  check((await page.locator('.detail-row').first().innerText()).includes('Via Nassa 5, ' + first[0] + ' ' + first[1] + ' · CH'), 'the profile shows the completed address');
  await page.screenshot({ path: join(artifacts, 'clients-02-detail.png') });

  // The form of the saved client, with a validation error shown after leaving a field.
  await page.click('[data-action="client.edit"]');
  await page.waitForSelector('#client-form');
  check(await page.inputValue('#cf-name') === HOSTILE, 'the form shows the hostile name as the field text');
  await page.fill('#cf-email', 'info@');
  await page.press('#cf-email', 'Tab');
  await page.waitForSelector('.fld.has-error .fld-error');
  check((await page.locator('.fld-error').first().innerText()).startsWith('Invalid email address'), 'leaving an invalid e-mail shows its message');
  await page.fill('#cf-zip', '');
  await page.click('#cf-vatNumber');
  await page.keyboard.type('CHE-116.281.711', { delay: 0 });
  await page.press('#cf-vatNumber', 'Tab');
  await page.waitForFunction(() => document.querySelectorAll('.fld.has-error').length >= 2);
  await page.screenshot({ path: join(artifacts, 'clients-03-form-error.png') });
  await page.click('#cf-email');
  await page.keyboard.type('example.ch', { delay: 0 });
  await page.waitForFunction(() => !document.querySelector('#cf-email[aria-invalid="true"]'));
  check(true, 'typing a valid e-mail clears its mark');
  await page.click('[data-action="client.cancel"]');
  await page.waitForSelector('.client-card');

  // Country IT: no suggestions; Escape hides them for CH.
  await page.click('#client-new');
  await page.waitForSelector('#client-form');
  await page.selectOption('#cf-country', 'IT');
  await page.waitForFunction(() => document.querySelector('#cf-country').value === 'IT');
  await page.click('#cf-zip');
  await page.keyboard.type('690', { delay: 20 });
  await page.waitForTimeout(400);
  check(await page.locator('#zip-suggest [role="option"]').count() === 0, 'country IT shows no postal-code suggestions');
  await page.selectOption('#cf-country', 'CH');
  await page.waitForFunction(() => document.querySelector('#cf-country').value === 'CH');
  await page.click('#cf-street');
  await page.click('#cf-zip');
  await page.waitForSelector('#zip-suggest [role="option"]');
  check(true, 'focusing a filled postal-code field searches again');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('#zip-suggest [role="option"]'));
  check(true, 'Escape hides the list');

  // Place field: at least 2 characters and an empty postal code.
  await page.fill('#cf-zip', '');
  await page.click('#cf-city');
  await page.keyboard.type('lugan', { delay: 20 });
  await page.waitForSelector('#cf-city ~ #zip-suggest [role="option"], .fld-suggest #zip-suggest [role="option"]');
  const places = await page.$$eval('#zip-suggest [role="option"]', (os) => os.map((o) => o.getAttribute('data-arg-zip') + ' ' + o.getAttribute('data-arg-place')));
  check(places.includes('6900 Lugano'), 'typing "lugan" in the place field suggests 6900 Lugano');
  await page.click('#cf-name');
  await page.waitForFunction(() => !document.querySelector('#zip-suggest [role="option"]'));
  check(true, 'leaving the pair of fields hides the list');

  // A fuller address book: groups by initial, then a search that folds accents.
  await page.click('[data-action="client.cancel"]');
  await page.waitForSelector('.client-card');
  for (const [name, zip, city, country] of [['Müller AG', '8001', 'Zürich', 'CH'], ['Bianchi SA', '20121', 'Milano', 'IT'], ['Alpenblick GmbH', '3000', 'Bern', 'CH']]) {
    await page.click('#client-new');
    await page.waitForSelector('#client-form');
    await page.fill('#cf-name', name);
    await page.selectOption('#cf-country', country);
    await page.waitForFunction((c) => document.querySelector('#cf-country').value === c, country);
    await page.fill('#cf-zip', zip);
    await page.fill('#cf-city', city);
    await page.click('#client-save');
    await page.waitForSelector('.client-groups');
  }
  check(await page.locator('.client-card').count() === 4, 'four clients are listed');
  await page.screenshot({ path: join(artifacts, 'clients-04-list-groups.png') });
  await page.click('#client-search');
  await page.keyboard.type('muller', { delay: 20 });
  await page.waitForFunction(() => document.querySelectorAll('.client-card').length === 1);
  check(await page.$eval('.client-card-name', (e) => e.textContent) === 'Müller AG', 'searching "muller" finds Müller AG');
  check(await page.inputValue('#client-search') === 'muller', 'the search field keeps its text while the list re-renders');

  check(await page.evaluate(() => window.__pwned === undefined && document.querySelectorAll('#app img').length === 0), 'the hostile markup never ran');
  check(consoleErrors.length === 0, 'no console errors' + (consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''));
} catch (error) {
  check(false, 'e2e run: ' + (error.stack || error));
  console.log(server.stderr());
} finally {
  if (browser) await browser.close();
  await server.stop();
}
process.exit(failed() ? 1 : 0);
