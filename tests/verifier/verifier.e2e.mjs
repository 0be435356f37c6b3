// The published verifier page in headless Chromium, built by scripts/build-verifier and served as static files:
// seals made by the application's writer verify in it (full and compact, pasted, typed, and from the address),
// every broken seal fails with the code that `fenira seal-verify` gives, hostile names show as text, and the page
// makes no request at all while it verifies. Screenshots in German and French at 1024 and 1360 px.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname, normalize } from 'node:path';
import { sourceDir, chromium, launchBrowser, startServe, artifacts, check, failed } from '../e2e/harness.mjs';

const fixturesBinary = process.env.FENIRA_SEAL_FIXTURES;
const fenira = process.env.FENIRA_BINARY;
if (!fixturesBinary || !fenira) {
  console.error('FENIRA_SEAL_FIXTURES and FENIRA_BINARY must name the built programs');
  process.exit(2);
}

const made = spawnSync(fixturesBinary, [], { encoding: 'utf8', maxBuffer: 64 << 20 });
if (made.status !== 0) throw new Error(made.stderr);
const table = JSON.parse(made.stdout);
const cases = table.filter((c) => 'input' in c);
const byName = Object.fromEntries(cases.map((c) => [c.name, c]));
const printed = table.find((c) => c.name === 'printed_short_codes');
const cli = (input) => JSON.parse(spawnSync(fenira, ['seal-verify'], { input, encoding: 'utf8' }).stdout);

const site = mkdtempSync(join(tmpdir(), 'fenira-verifier-'));
const built = spawnSync(join(sourceDir, 'scripts', 'build-verifier'), [site], { encoding: 'utf8' });
if (built.status !== 0) throw new Error(built.stderr);

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };
// Served as the hosting notes in scripts/build-verifier ask: a file of the folder by its path (or, under /C/ and
// /V/ addresses, by its path inside the folder), every other path the page.
const isFile = (file) => {
  try {
    return file.startsWith(site) && statSync(file).isFile();
  } catch (e) {
    return false;
  }
};
const server = createServer((request, response) => {
  const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
  let file = normalize(join(site, path));
  if (!isFile(file)) file = normalize(join(site, path.replace(/^\/[cv]\//i, '/')));
  if (!isFile(file)) file = join(site, 'index.html');
  response.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream' });
  response.end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = 'http://127.0.0.1:' + server.address().port;

// A few frames of 640×480 video (YUV 4:2:0) showing the QR with its quiet zone, black on white.
function sealVideo(rows) {
  const width = 640, height = 480, scale = Math.floor(440 / (rows.length + 8));
  const side = (rows.length + 8) * scale;
  const left = (width - side) / 2, top = (height - side) / 2;
  const luma = Buffer.alloc(width * height, 235);
  rows.forEach((line, r) => {
    for (let c = 0; c < line.length; c++) {
      if (line[c] !== '1') continue;
      for (let dy = 0; dy < scale; dy++) {
        luma.fill(16, (top + (r + 4) * scale + dy) * width + left + (c + 4) * scale,
          (top + (r + 4) * scale + dy) * width + left + (c + 5) * scale);
      }
    }
  });
  const chroma = Buffer.alloc(width * height / 2, 128);
  const frame = Buffer.concat([Buffer.from('FRAME\n'), luma, chroma]);
  return Buffer.concat([Buffer.from('YUV4MPEG2 W640 H480 F10:1 Ip A1:1 C420jpeg\n'), ...Array(5).fill(frame)]);
}

let browser;
try {
  browser = await launchBrowser();
  const context = await browser.newContext({ locale: 'de-CH', viewport: { width: 1360, height: 900 } });
  const page = await context.newPage();
  const errors = [];
  const dialogs = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text() + ' ' + (m.location().url || '')); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  const requests = [];
  page.on('request', (r) => requests.push(r.url() + ' ' + r.resourceType()));
  page.on('websocket', (w) => requests.push(w.url() + ' websocket'));

  const shot = async (name) => {
    for (const width of [1024, 1360]) {
      await page.setViewportSize({ width, height: 900 });
      await page.screenshot({ path: join(artifacts, 'verifier-' + name + '-' + width + '.png'), fullPage: true });
    }
    await page.setViewportSize({ width: 1360, height: 900 });
  };

  await page.goto(origin + '/');
  await page.waitForFunction(() => window.FeniraVerifier && document.documentElement.lang === 'de');
  check(await page.textContent('h1') === 'Echtheit prüfen', 'the browser language (German) is chosen at load');
  const loaded = requests.splice(0);
  check(loaded.every((r) => r.startsWith(origin + '/')), 'the page loads only its own files: ' + loaded.join(', '));
  await shot('de-empty');

  // Each seal of the table, as if pasted: the page's verdict is the command's.
  const verdictOf = async (input) => page.evaluate(async (text) => {
    window.FeniraVerifier.clearAll();
    await window.FeniraVerifier.handleIncoming(text);
    const box = document.querySelector('#result .verdict');
    return box && {
      good: box.classList.contains('good'),
      reason: box.dataset.reason || null,
      fingerprint: box.querySelector('.key .fp')?.textContent || null,
      badge: box.querySelector('.badge')?.textContent || null,
    };
  }, input);
  for (const c of cases) {
    const page_ = await verdictOf(c.input);
    const theirs = cli(c.input);
    const same = page_ && page_.good === theirs.valid
      && (theirs.valid ? page_.fingerprint === theirs.keyFingerprint && page_.badge === theirs.shortCode
        : page_.reason === theirs.reason);
    check(same && theirs.valid === c.expect.valid,
      c.name + ': page ' + JSON.stringify(page_) + ', command ' + (theirs.reason || 'valid'));
  }
  check(requests.length === 0, 'no request while verifying ' + cases.length + ' seals: ' + requests.join(', '));

  // Typed by hand: the compact URL, then a short code with a space and a letter O.
  await page.evaluate(() => window.FeniraVerifier.clearAll());
  await page.fill('#seal-input', byName.compact_url.input);
  await page.click('#btn-verify');
  await page.waitForSelector('#result .verdict.good[data-kind="compact"]');
  check(/UTC/.test(await page.textContent('#result')), 'a typed compact seal verifies and shows its time in UTC');
  check((await page.textContent('#result .key-line')).includes('Unverändert, seit es mit dem Schlüssel '),
    'the fingerprint line says what is proven');
  await shot('de-compact');
  await page.fill('#seal-input', 'fat:b0ee 5ab5');
  await page.press('#seal-input', 'Enter');
  await page.waitForSelector('#result .verdict.note');
  check((await page.textContent('#result')).includes('B0EE-5AB5'), 'a typed short code shows the short-code note');

  // A full seal with its lines, then a tampered one.
  await verdictOf(byName.full_text.input);
  check(await page.locator('#result table.items tbody tr').count() === 2, 'the full seal lists its two lines');
  const lines = await page.textContent('#result .items');
  check(lines.includes('BER-01'), 'with the article code column');
  check(lines.includes('−10%') && lines.includes("1'111.10"), 'a discounted line shows its discount and rounded amount');
  check(await page.isVisible('#tech') && (await page.inputValue('#seal-input')).startsWith('Siegel erkannt'),
    'a pasted long seal is summarised in the field and kept in the technical details');
  await shot('de-full');
  await verdictOf(byName.tampered_total.input);
  check((await page.textContent('#result')).includes('nach der Signatur verändert'), 'a tampered total says so');
  await shot('de-tampered');

  // Hostile names stay text: no element made from them, nothing run, direction controls shown as codes.
  await verdictOf(byName.hostile_full.input);
  const hostile = await page.evaluate(() => ({
    images: document.querySelectorAll('#result img, #result script, #result b').length,
    text: document.querySelector('#result').textContent,
    controls: Array.from(document.querySelectorAll('#result .ctl'), (n) => n.textContent),
  }));
  check(hostile.images === 0 && hostile.text.includes('<img src=x onerror=alert(1)>')
    && hostile.text.includes('<script>alert(2)</script>'), 'markup in a seal shows as text');
  check(hostile.controls.includes('U+202E'), 'a right-to-left override is shown, not obeyed');
  await verdictOf(byName.hostile_compact.input);
  check(await page.locator('#result img').count() === 0, 'also in the compact result');
  await shot('de-hostile');

  // French, switched on the page: the result is drawn again in French.
  await verdictOf(byName.compact_url.input);
  await page.click('#langs button[data-lang="fr"]');
  check(await page.textContent('#result .verdict-head strong') === 'Document authentique et intact',
    'the language switch redraws the result');
  check((await page.inputValue('#seal-input')).startsWith('Sceau détecté\u202F: '), 'and the summary in the field');
  await shot('fr-compact');
  await verdictOf(byName.credit_note_full.input);
  check((await page.textContent('#result')).includes('Note de crédit'), 'a credit note is named as such');
  await verdictOf(byName.full_url.input);
  await shot('fr-full');
  await verdictOf(byName.tampered_signature.input);
  await shot('fr-invalid');
  await page.evaluate(() => window.FeniraVerifier.clearAll());
  await shot('fr-empty');

  // From the address: a fragment verifies at once; a query only fills the field.
  await page.goto(origin + '/#' + encodeURIComponent(byName.full_text.input));
  await page.waitForSelector('#result .verdict.good[data-kind="full"]');
  check(true, 'a seal in the fragment opens verified');
  const compactPackage = byName.compact_url.input.slice(byName.compact_url.input.indexOf('/V/') + 3);
  await page.goto(origin + '/#' + compactPackage);
  await page.waitForSelector('#result .verdict.good[data-kind="compact"]');
  check(true, 'a compact package in the fragment opens verified');
  await page.goto(origin + '/?p=' + encodeURIComponent(byName.full_text.input));
  await page.waitForFunction(() => document.querySelector('#seal-input').value !== '');
  check(await page.isVisible('#autofill') && (await page.textContent('#result')) === '',
    'a seal in the query fills the field and waits for the visitor');
  await page.click('#btn-verify');
  await page.waitForSelector('#result .verdict.good');
  await page.goto(origin + '/V/' + compactPackage);
  await page.waitForFunction(() => document.querySelector('#seal-input').value !== '');
  await page.click('#btn-verify');
  await page.waitForSelector('#result .verdict.good[data-kind="compact"]');
  check(true, 'a compact verifier address verifies after Verify');

  // The same page inside the application, through `fenira --serve`.
  const app = startServe(fenira);
  try {
    const address = await app.address;
    await page.goto(address);
    await page.goto(new URL(address).origin + '/verifier/');
    await page.waitForFunction(() => window.FeniraVerifier);
    await page.evaluate((text) => window.FeniraVerifier.handleIncoming(text), byName.compact_url.input);
    await page.waitForSelector('#result .verdict.good[data-kind="compact"]');
    check(true, 'the application ships the page at /verifier/ and it verifies there');
  } finally {
    await app.stop();
  }

  check(dialogs.length === 0, 'no dialog was opened: ' + dialogs.join(', '));

  // The camera: Chromium's fake device shows the printed seal QR; the page reads it with its bundled decoder
  // (Chromium on Linux has no BarcodeDetector) and verifies it.
  const video = join(site, 'seal.y4m');
  writeFileSync(video, sealVideo(printed.qr));
  const camera = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--use-fake-ui-for-media-stream',
      '--use-fake-device-for-media-stream', '--use-file-for-fake-video-capture=' + video],
  });
  try {
    const scanContext = await camera.newContext({ locale: 'fr-CH', permissions: ['camera'] });
    const scanPage = await scanContext.newPage();
    const scanErrors = [];
    scanPage.on('pageerror', (e) => scanErrors.push(String(e)));
    await scanPage.goto(origin + '/');
    await scanPage.click('#btn-scan');
    await scanPage.waitForSelector('#result .verdict.good[data-kind="compact"]', { timeout: 30000 });
    check(await scanPage.isHidden('#scan'), 'a scanned seal stops the camera and verifies (bundled decoder)');
    check((await scanPage.textContent('#result')).includes('10:42 UTC'), 'with the time of sealing in UTC');
    check(scanErrors.length === 0, 'no page errors while scanning: ' + scanErrors.join(' | '));
  } finally {
    await camera.close();
  }
  check(errors.length === 0, 'no console errors (CSP included): ' + errors.join(' | '));
} finally {
  if (browser) await browser.close();
  server.close();
  rmSync(site, { recursive: true, force: true });
}
if (failed()) {
  console.log(failed() + ' check(s) failed');
  process.exit(1);
}
