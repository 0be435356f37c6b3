// Independent verifier of our seals, written from the format: one URL or FAT text per stdin line; prints one
// JSON line per input: {"ok", "reason", "h", "d"} for a full bundle, {"ok", "reason", "summary"} for VS1.
import crypto from 'node:crypto';
import zlib from 'node:zlib';

function stable(v) {
  if (v === null || typeof v !== 'object') return JSON.stringify(v);
  if (Array.isArray(v)) return '[' + v.map(stable).join(',') + ']';
  return '{' + Object.keys(v).sort().map((k) => JSON.stringify(k) + ':' + stable(v[k])).join(',') + '}';
}
const sha = (t) => crypto.createHash('sha256').update(Buffer.from(t, 'utf8')).digest('hex');
const keyOf = (x, y) => crypto.createPublicKey({ key: { kty: 'EC', crv: 'P-256', x, y }, format: 'jwk' });

function full(text) {
  if (/^https?:/i.test(text)) text = new URL(text).searchParams.get('p');
  let bundle;
  if (text.startsWith('FAT2:')) bundle = zlib.inflateRawSync(Buffer.from(text.slice(5), 'base64')).toString('utf8');
  else if (text.startsWith('FAT1:')) bundle = Buffer.from(text.slice(5), 'base64').toString('utf8');
  else return { ok: false, reason: 'bad_format' };
  const b = JSON.parse(bundle);
  const keys = Object.keys(b).join(',');
  const canon = stable(b.d);
  if (sha(canon) !== b.h) return { ok: false, reason: 'hash_mismatch' };
  const [x, y] = b.k.split('.');
  const ok = crypto.verify('sha256', Buffer.from(canon, 'utf8'), { key: keyOf(x, y), dsaEncoding: 'ieee-p1363' },
    Buffer.from(b.s, 'base64'));
  return { ok, reason: ok ? '' : 'invalid_signature', h: b.h, d: b.d, keys };
}

const B32 = '0123456789ABCDEFGHIJKLMNOPQRSTUV';
function compact(text) {
  const data = text.toUpperCase().split('/V/')[1].replace(/[^0-9A-V]/g, '');
  const bytes = [];
  let acc = 0, bits = 0;
  for (const ch of data) {
    acc = (acc << 5) | B32.indexOf(ch); bits += 5;
    if (bits >= 8) { bits -= 8; bytes.push((acc >> bits) & 255); }
  }
  const buf = Buffer.from(bytes);
  if (buf[0] !== 1) return { ok: false, reason: 'bad_format' };
  const point = crypto.ECDH.convertKey(buf.subarray(1, 34), 'prime256v1', undefined, undefined, 'uncompressed');
  const b64u = (b) => b.toString('base64url');
  const key = keyOf(b64u(point.subarray(1, 33)), b64u(point.subarray(33, 65)));
  const summary = buf.subarray(98);
  const ok = crypto.verify('sha256', summary, { key, dsaEncoding: 'ieee-p1363' }, buf.subarray(34, 98));
  let at = 1;
  const str = () => { const n = summary[at]; const s = summary.subarray(at + 1, at + 1 + n).toString('utf8'); at += 1 + n; return s; };
  const uint = (w) => { let v = 0; for (let i = 0; i < w; i++) v = v * 256 + summary[at++]; return v; };
  const s = { issuer: str(), customer: str(), number: str(), minutes: uint(4), dueDays: uint(2), currency: str(),
    cents: uint(4), account: str() };
  s.fingerprint = summary.subarray(at, at + 16).toString('hex');
  s.rest = summary.length - at - 16;
  return { ok, reason: ok ? '' : 'bad_signature', summary: s };
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (c) => { input += c; });
process.stdin.on('end', () => {
  const out = [];
  for (const line of input.split('\n')) {
    if (!line.trim()) continue;
    try { out.push(JSON.stringify(/\/V\//i.test(line) ? compact(line.trim()) : full(line.trim()))); }
    catch (e) { out.push(JSON.stringify({ ok: false, reason: 'exception ' + e.message })); }
  }
  process.stdout.write(out.join('\n') + '\n');
});
