// The verifier page's logic (web/verifier/seal-check.js) under Node's WebCrypto and DecompressionStream, against
// seals made by the application's writer and against `fenira seal-verify`: both must reach the same verdict.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const here = dirname(fileURLToPath(import.meta.url));
const sourceDir = process.env.FENIRA_SOURCE_DIR || join(here, '..', '..');
const fixturesBinary = process.env.FENIRA_SEAL_FIXTURES;
const fenira = process.env.FENIRA_BINARY;
if (!fixturesBinary || !fenira) throw new Error('FENIRA_SEAL_FIXTURES and FENIRA_BINARY must name the built programs');

vm.runInThisContext(readFileSync(join(sourceDir, 'web', 'verifier', 'seal-check.js'), 'utf8'));
const S = globalThis.FeniraSeal;

const made = spawnSync(fixturesBinary, [], { encoding: 'utf8', maxBuffer: 64 << 20 });
assert.equal(made.status, 0, made.stderr);
const table = JSON.parse(made.stdout);
const cases = table.filter((c) => 'input' in c);
const printed = table.find((c) => c.name === 'printed_short_codes');

function cli(input) {
  const run = spawnSync(fenira, ['seal-verify'], { input, encoding: 'utf8' });
  return { status: run.status, verdict: run.stdout ? JSON.parse(run.stdout) : null, stderr: run.stderr };
}

test('every seal of the table gets the verdict the writer expects, the same as fenira seal-verify', async () => {
  for (const c of cases) {
    const mine = await S.decide(c.input);
    assert.equal(mine.valid, c.expect.valid, c.name + ': ' + mine.reason);
    assert.equal(mine.reason, c.expect.reason, c.name);
    if (c.expect.keyFingerprint) assert.equal(mine.keyFingerprint, c.expect.keyFingerprint, c.name);
    const theirs = cli(c.input);
    assert.equal(theirs.status, c.expect.valid ? 0 : 1, c.name + ': ' + theirs.stderr);
    // The whole verdict, document fields included, in the same JSON shape.
    assert.deepEqual(JSON.parse(JSON.stringify(mine)), theirs.verdict, c.name);
  }
});

test('a valid compact seal carries the summary the writer signed, the time in UTC', async () => {
  const c = cases.find((x) => x.name === 'compact_url');
  const v = await S.decide(c.input);
  assert.equal(v.kind, 'compact');
  assert.equal(v.document.emisor, 'Muster Treuhand GmbH');
  assert.equal(v.document.cliente, 'Rossi Costruzioni SA');
  assert.equal(v.document.numero, '2026-014');
  assert.equal(v.document.emitidaEn, '2026-03-15T10:42:00.000Z');
  assert.equal(v.document.vencimiento, '2026-04-14');
  assert.equal(v.document.iban, 'CH4431999123000889012');
  assert.equal(v.shortCode, printed.shortCode);
  const credit = await S.decide(cases.find((x) => x.name === 'credit_note_compact').input);
  assert.equal(credit.document.vencimiento, '', 'no due date');
  assert.equal(credit.document.cliente, '');
});

test('hostile names arrive as the exact text that was sealed', async () => {
  const v = await S.decide(cases.find((x) => x.name === 'hostile_full').input);
  assert.equal(v.document.iss.n, '<img src=x onerror=alert(1)>');
  assert.equal(v.document.cus.n, '\u202Eevil\u202C <script>alert(2)</script>');
});

test('the short code of a loaded payload is read without verifying, as printed', async () => {
  assert.equal(await S._shortCodeOf(printed.full), printed.shortCode);
  assert.equal(await S._shortCodeOf(printed.compact), printed.shortCode);
  assert.equal(await S._shortCodeOf('FAT2:@@@'), null);
  assert.equal(await S._shortCodeOf(printed.compact.slice(0, 200)), null, 'a package cut short');
});

test('pasted text is reduced to the seal', () => {
  const compact = 'HTTPS://VERIFY.FENIRA.CH/V/' + '0123456789ABCDEFGHIJKLMNOPQRSTUV'.repeat(6);
  const rows = [
    ['  B0EE-5AB5 ', 'B0EE-5AB5'],
    ['Code: B0EE-5AB5', 'B0EE-5AB5'],
    ['codice -  B0EE5AB5', 'B0EE5AB5'],
    ['Verification code:FAT2:abc', 'FAT2:abc'],
    ['https://verify.fenira.ch/?p=FAT2%3Aab%2Bc%3D', 'FAT2:ab+c='],
    ['verify.fenira.ch/?lang=de&p=FAT1:xyz', 'FAT1:xyz'],
    ['HTTPS://VERIFY.FENIRA.CH/C/B0EE5AB5', 'B0EE5AB5'],
    ['https://verify.fenira.ch/c/b0ee-5ab5/', 'b0ee-5ab5'],
    [compact, compact],
    [compact.slice(8), 'https://' + compact.slice(8)],
    ['https://example.com/other/path', 'https://example.com/other/path'],
    ['codename', 'codename'],
    ['', ''],
  ];
  for (const [input, expected] of rows) assert.equal(S.normaliseInput(input), expected, input);
});

test('a short code typed by hand is recognised and nothing else is', () => {
  const rows = [
    ['B0EE-5AB5', 'B0EE-5AB5'],
    ['b0ee 5ab5', 'B0EE-5AB5'],
    ['FAT:B0EE-5AB5', 'B0EE-5AB5'],
    ['BOEE-5AB5', 'B0EE-5AB5'],
    ['1l2I-0000', '1121-0000'],
    ['B0EE5AB5C0DE', 'B0EE-5AB5-C0DE'],
    ['B0EE-5AB', null],
    ['B0EE-5AB5-C0D', null],
    ['XYZW-5AB5', null],
    ['FAT2:B0EE5AB5', null],
  ];
  for (const [input, expected] of rows) assert.equal(S.bareShortCode(input), expected, input);
});

test('a deflate bomb stops at the cap instead of filling memory', async () => {
  const bytes = new Uint8Array(await new Response(
    new Blob([new Uint8Array(4 << 20)]).stream().pipeThrough(new CompressionStream('deflate-raw'))).arrayBuffer());
  assert.equal(await S.inflateRaw(bytes, S.MAX_BUNDLE_BYTES), null);
  assert.equal((await S.inflateRaw(bytes, 8 << 20)).length, 4 << 20);
});

test('the canonical text sorts members by UTF-16 code units and writes numbers as JavaScript does', () => {
  assert.equal(S.stableStringify({ b: 1, a: [8.1, 100, null], 'é': 'x', Z: { y: true, x: '\u0001' } }),
    '{"Z":{"x":"\\u0001","y":true},"a":[8.1,100,null],"b":1,"é":"x"}');
});

test('the page speaks five languages with the same texts, French punctuation spaced', () => {
  vm.runInThisContext(readFileSync(join(sourceDir, 'web', 'verifier', 'i18n.js'), 'utf8'));
  const texts = globalThis.FeniraVerifierText;
  assert.deepEqual(Object.keys(texts).sort(), ['de', 'en', 'es', 'fr', 'it']);
  const keys = Object.keys(texts.it).sort();
  for (const [lang, dict] of Object.entries(texts)) {
    assert.deepEqual(Object.keys(dict).sort(), keys, lang);
    for (const [key, text] of Object.entries(dict)) {
      assert.ok(typeof text === 'string' && text.trim(), lang + '.' + key);
      assert.equal((text.match(/\{key\}/g) || []).length, (texts.it[key].match(/\{key\}/g) || []).length, lang + '.' + key);
    }
  }
  for (const [key, text] of Object.entries(texts.fr)) {
    assert.doesNotMatch(text, /[^\u202F][:;!?](\s|$)/, 'fr.' + key);
  }
  assert.doesNotMatch(JSON.stringify(texts.de), /ß/);
});
