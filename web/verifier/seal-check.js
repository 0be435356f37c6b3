// Verifies the seals printed on Fenira documents, in the browser and without any network: the full bundle
// (FAT2/FAT1, also inside a verifier URL), the compact VS1 package and the bare short code. Each step and each
// failure code matches the application's own verifier and `fenira seal-verify`; tests/verifier holds them to one
// table. No DOM here: the page (verifier.js) and the Node tests both load this file.
(function (root) {
  'use strict';

  // Inflated bundles above this are refused, as in the application.
  const MAX_BUNDLE_BYTES = 262144;
  const B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const B64URL = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
  const B32HEX = '0123456789ABCDEFGHIJKLMNOPQRSTUV';
  // P-256 (FIPS 186-4).
  const P = 0xffffffff00000001000000000000000000000000ffffffffffffffffffffffffn;
  const B = 0x5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604bn;
  const EPOCH_2020 = Date.UTC(2020, 0, 1);

  const subtle = () => root.crypto.subtle;
  const utf8 = (text) => new TextEncoder().encode(text);
  const upperAscii = (text) => text.replace(/[a-z]+/g, (s) => s.toUpperCase());

  // Padding optional, white space skipped only in standard Base64 (as atob); a lone trailing symbol is refused.
  function decode64(text, alphabet, skipSpace) {
    const out = [];
    let acc = 0, bits = 0, symbols = 0, padding = 0;
    for (const c of text) {
      if (skipSpace && (c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f')) continue;
      if (c === '=') { padding++; continue; }
      if (padding > 0) return null;
      const v = alphabet.indexOf(c);
      if (v < 0 || c.length !== 1) return null;
      symbols++;
      acc = ((acc << 6) | v) & 0xffffff;
      bits += 6;
      if (bits >= 8) { bits -= 8; out.push((acc >> bits) & 0xff); }
    }
    if (symbols % 4 === 1 || padding > 2 || (padding > 0 && (symbols + padding) % 4 !== 0)) return null;
    return Uint8Array.from(out);
  }
  const base64Decode = (text) => decode64(text, B64, true);
  const base64UrlDecode = (text) => decode64(text, B64URL, false);

  // Whole bytes only; null on a character outside 0-9A-V.
  function base32HexDecode(text) {
    const out = [];
    let acc = 0, bits = 0;
    for (const c of text) {
      const v = B32HEX.indexOf(c);
      if (v < 0 || c.length !== 1) return null;
      acc = ((acc << 5) | v) & 0xffff;
      bits += 5;
      if (bits >= 8) { bits -= 8; out.push((acc >> bits) & 0xff); }
    }
    return Uint8Array.from(out);
  }

  const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  const bigOf = (bytes) => (bytes.length ? BigInt('0x' + hex(bytes)) : 0n);
  const bytesOf = (n) => Uint8Array.from(n.toString(16).padStart(64, '0').match(/../g), (h) => parseInt(h, 16));

  function powMod(base, exp, mod) {
    let result = 1n;
    base %= mod;
    while (exp > 0n) {
      if (exp & 1n) result = (result * base) % mod;
      base = (base * base) % mod;
      exp >>= 1n;
    }
    return result;
  }

  const curveRhs = (x) => (((x * x * x - 3n * x + B) % P) + P) % P;

  function onCurve(x, y) {
    if (x.length !== 32 || y.length !== 32) return false;
    const X = bigOf(x), Y = bigOf(y);
    return X < P && Y < P && (Y * Y) % P === curveRhs(X);
  }

  // y of a compressed point (0x02 even, 0x03 odd); null when x is not below p or has no point on the curve.
  function decompressPoint(compressed) {
    if (compressed.length !== 33 || (compressed[0] !== 2 && compressed[0] !== 3)) return null;
    const x = bigOf(compressed.subarray(1));
    if (x >= P) return null;
    const y2 = curveRhs(x);
    let y = powMod(y2, (P + 1n) / 4n, P);
    if ((y * y) % P !== y2) return null;
    if ((y & 1n) !== BigInt(compressed[0] & 1)) y = (P - y) % P;
    return bytesOf(y);
  }

  function pointBytes(x, y) {
    const point = new Uint8Array(65);
    point[0] = 4;
    point.set(x, 1);
    point.set(y, 33);
    return point;
  }

  async function sha256Hex(bytes) {
    return hex(new Uint8Array(await subtle().digest('SHA-256', bytes)));
  }

  // "XXXX-XXXX" from the first 8 hex digits of a hash, upper case.
  function shortCodeOf(hashHex) {
    const code = upperAscii(String(hashHex).slice(0, 8));
    return code.length === 8 ? code.slice(0, 4) + '-' + code.slice(4) : code;
  }

  // The short fingerprint of a public key (SHA-256 of 0x04‖x‖y): the name a customer compares with the one the
  // issuer publishes, since the key itself travels inside the seal.
  async function keyFingerprint(x, y) {
    const digest = new Uint8Array(await subtle().digest('SHA-256', pointBytes(x, y)));
    const h = hex(digest.subarray(0, 4)).toUpperCase();
    return h.slice(0, 4) + '-' + h.slice(4);
  }

  async function verifySignature(x, y, message, signature) {
    if (x.length !== 32 || y.length !== 32 || signature.length !== 64) return false;
    try {
      const key = await subtle().importKey('raw', pointBytes(x, y), { name: 'ECDSA', namedCurve: 'P-256' }, false,
        ['verify']);
      return await subtle().verify({ name: 'ECDSA', hash: 'SHA-256' }, key, signature, message);
    } catch (e) {
      return false;
    }
  }

  // Raw DEFLATE; null on a broken stream or when the output would pass `limit` bytes (read chunk by chunk, so a
  // deflate bomb costs no more than the limit).
  async function inflateRaw(bytes, limit) {
    let reader;
    try {
      const stream = new root.Blob([bytes]).stream().pipeThrough(new root.DecompressionStream('deflate-raw'));
      reader = stream.getReader();
      const chunks = [];
      let total = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        total += value.length;
        if (total > limit) {
          reader.cancel().catch(() => {});
          return null;
        }
        // Copied, so that no kept chunk shares memory with the decoder's later output.
        chunks.push(value.slice());
      }
      const out = new Uint8Array(total);
      let at = 0;
      for (const chunk of chunks) { out.set(chunk, at); at += chunk.length; }
      return out;
    } catch (e) {
      return null;
    }
  }

  // JSON without white space, members sorted by UTF-16 code units at every level: the text the issuer signed.
  function stableStringify(value) {
    if (Array.isArray(value)) return '[' + value.map(stableStringify).join(',') + ']';
    if (value !== null && typeof value === 'object') {
      return '{' + Object.keys(value).sort().map((k) => JSON.stringify(k) + ':' + stableStringify(value[k])).join(',')
        + '}';
    }
    const text = JSON.stringify(value);
    return text === undefined ? 'null' : text;
  }

  function validPublicJwk(jwk) {
    const part = (v) => typeof v === 'string' && /^[A-Za-z0-9_-]{32,64}$/.test(v);
    return !!jwk && jwk.kty === 'EC' && jwk.crv === 'P-256' && part(jwk.x) && part(jwk.y);
  }

  function hexValue(c) {
    const v = '0123456789abcdef'.indexOf(c.toLowerCase());
    return c.length === 1 ? v : -1;
  }

  // URLSearchParams decoding of one value: '+' is a space, broken escapes stay as written.
  function formDecode(text) {
    const bytes = [];
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (c === '+') bytes.push(32);
      else if (c === '%' && i + 2 < text.length && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
        bytes.push(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
      } else {
        const code = text.codePointAt(i);
        if (code > 0xffff) i++;
        bytes.push(...utf8(String.fromCodePoint(code)));
      }
    }
    return new TextDecoder().decode(Uint8Array.from(bytes));
  }

  // The path and query of an http(s) URL, split as written; null when the text is none.
  function splitUrl(text) {
    const lower = text.slice(0, 8).toLowerCase();
    const start = lower.startsWith('https://') ? 8 : lower.startsWith('http://') ? 7 : 0;
    if (!start) return null;
    let rest = text.slice(start);
    const hostEnd = rest.search(/[/?#]/);
    if (hostEnd === 0) return null;
    if (hostEnd < 0) return { path: '', query: '' };
    rest = rest.slice(hostEnd);
    const hash = rest.indexOf('#');
    if (hash >= 0) rest = rest.slice(0, hash);
    const q = rest.indexOf('?');
    return q < 0 ? { path: rest, query: '' } : { path: rest.slice(0, q), query: rest.slice(q + 1) };
  }

  function queryParam(query, name) {
    for (const pair of query ? query.split('&') : []) {
      const eq = pair.indexOf('=');
      if (formDecode(eq < 0 ? pair : pair.slice(0, eq)) === name) return eq < 0 ? '' : formDecode(pair.slice(eq + 1));
    }
    return null;
  }

  // "/c/XXXXXXXX", "/c/XXXX-XXXX", or 12 hex digits with or without dashes: the code re-dashed, else null.
  function shortCodePath(path) {
    const m = /^\/[cC]\/(.+?)\/?$/.exec(path);
    if (!m) return null;
    const code = m[1];
    const digits = upperAscii(code.replace(/-/g, ''));
    const isHex = (s) => /^[0-9A-Fa-f]+$/.test(s);
    const shape = (code.length === 8 && isHex(code)) || (code.length === 9 && code[4] === '-' && digits.length === 8)
      || (digits.length === 12 && (code.length === 12 || (code.length === 14 && code[4] === '-' && code[9] === '-')));
    if (!shape || !isHex(digits)) return null;
    return digits.match(/.{1,4}/g).join('-');
  }

  const failure = (reason, data) => ({ ok: false, reason, data: data === undefined ? null : data });

  // A full bundle: "FAT2:"/"FAT1:" text, or a verifier URL carrying one in its `p` parameter.
  async function verifySeal(input) {
    try {
      let text = String(input).trim();
      const url = splitUrl(text);
      if (url) {
        const code = shortCodePath(url.path);
        if (code) return { ...failure('short_code_only'), shortCode: code };
        const p = queryParam(url.query, 'p');
        if (p !== null) text = p.trim();
      }
      if (!text.startsWith('FAT2:') && !text.startsWith('FAT1:')) return failure('bad_format');
      const raw = base64Decode(text.slice(5));
      if (!raw) return failure('parse_error');
      let bundleBytes = raw;
      if (text[3] === '2') {
        bundleBytes = await inflateRaw(raw, MAX_BUNDLE_BYTES);
        if (!bundleBytes) return failure('parse_error');
      } else if (raw.length > MAX_BUNDLE_BYTES) {
        return failure('parse_error');
      }
      let bundle;
      try {
        bundle = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bundleBytes));
      } catch (e) {
        return failure('parse_error');
      }
      const isObject = bundle !== null && typeof bundle === 'object' && !Array.isArray(bundle);
      for (const member of ['d', 'h', 's', 'k']) {
        if (!isObject || !Object.prototype.hasOwnProperty.call(bundle, member) || bundle[member] === null) {
          return failure('incomplete_bundle');
        }
      }
      const d = bundle.d;
      const h = typeof bundle.h === 'string' ? bundle.h
        : typeof bundle.h === 'number' || typeof bundle.h === 'boolean' ? String(bundle.h) : '';
      let signed = stableStringify(d);
      let hash = await sha256Hex(utf8(signed));
      if (hash !== h) {
        // Older writers signed the document in build order.
        signed = JSON.stringify(d);
        hash = await sha256Hex(utf8(signed));
        if (hash !== h) return failure('hash_mismatch', d);
      }
      const k = bundle.k;
      const jwk = { kty: 'EC', crv: 'P-256' };
      if (typeof k === 'string') {
        const parts = k.split('.');
        if (parts.length !== 2) return failure('bad_pubkey');
        jwk.x = parts[0];
        jwk.y = parts[1];
      } else if (typeof k === 'object' && !Array.isArray(k) && 'x' in k && 'y' in k) {
        jwk.x = k.x;
        jwk.y = k.y;
      } else {
        return failure('bad_pubkey');
      }
      if (!validPublicJwk(jwk)) return failure('invalid_jwk');
      const x = base64UrlDecode(jwk.x);
      const y = base64UrlDecode(jwk.y);
      if (!x || !y || !onCurve(x, y)) return failure('bad_pubkey');
      if (typeof bundle.s !== 'string') return failure('invalid_signature', d);
      const signature = base64Decode(bundle.s);
      if (!signature) return failure('invalid_signature', d);
      if (signature.length > 128) return failure('invalid_signature_length', d);
      if (!(await verifySignature(x, y, utf8(signed), signature))) return failure('invalid_signature', d);
      return { ok: true, reason: null, data: d, hash, shortCode: shortCodeOf(hash), keyFingerprint: await keyFingerprint(x, y) };
    } catch (e) {
      return failure('parse_error');
    }
  }

  function isoDate(days) {
    return new Date(EPOCH_2020 + days * 86400000).toISOString().slice(0, 10);
  }

  // A compact VS1 seal: its base32 package alone or inside an upper-case verifier URL.
  async function verifyCompactSeal(input) {
    const fail = (error) => ({ ok: false, error });
    try {
      let text = upperAscii(String(input).trim());
      const marker = text.indexOf('/V/');
      if (marker >= 0) text = text.slice(marker + 3);
      text = text.replace(/[^0-9A-V]/g, '');
      if (text.length < 160) return fail('bad_format');
      const bytes = base32HexDecode(text);
      if (!bytes || bytes.length < 99 || bytes[0] !== 1) return fail('bad_format');
      const key = bytes.subarray(1, 34);
      const signature = bytes.subarray(34, 98);
      const summary = bytes.subarray(98);
      const y = decompressPoint(key);
      if (!y) return fail('bad_key');
      const x = key.subarray(1);
      if (!(await verifySignature(x, y, summary, signature))) return fail('bad_signature');
      const jwk = { kty: 'EC', crv: 'P-256', x: b64url(x), y: b64url(y) };
      if (!validPublicJwk(jwk)) return fail('invalid_jwk');

      let at = 0, ok = true;
      const uint = (n) => {
        if (at + n > summary.length) { ok = false; return 0; }
        let v = 0;
        for (let i = 0; i < n; i++) v = v * 256 + summary[at++];
        return v;
      };
      const string = () => {
        const n = uint(1);
        if (!ok || at + n > summary.length) { ok = false; return ''; }
        const s = new TextDecoder().decode(summary.subarray(at, at + n));
        at += n;
        return s;
      };
      const version = uint(1);
      const emisor = string();
      const cliente = string();
      const numero = string();
      const minutes = uint(4);
      const dueDays = uint(2);
      const moneda = string();
      const cents = uint(4);
      const iban = string();
      if (!ok || at + 16 > summary.length) return fail('error');
      const huella = hex(summary.subarray(at, at + 16));
      const datos = {
        version, emisor, cliente, numero,
        emitidaEn: new Date(EPOCH_2020 + minutes * 60000).toISOString(),
        // Day 0 is the writer's "no due date".
        vencimiento: dueDays === 0 ? '' : isoDate(dueDays),
        moneda, total: cents / 100, iban, huella,
      };
      return { ok: true, error: null, datos, shortCode: shortCodeOf(huella), keyFingerprint: await keyFingerprint(x, y) };
    } catch (e) {
      return fail('error');
    }
  }

  function b64url(bytes) {
    let out = '';
    for (let i = 0; i < bytes.length; i += 3) {
      const v = (bytes[i] << 16) | ((bytes[i + 1] || 0) << 8) | (bytes[i + 2] || 0);
      const n = Math.min(3, bytes.length - i) + 1;
      for (let k = 0; k < n; k++) out += B64URL[(v >> (18 - 6 * k)) & 63];
    }
    return out;
  }

  // What a visitor pastes, reduced to the seal text: a leading label is dropped, and a verifier address gives
  // its `p` parameter, its short code, or (for a compact seal) the address itself.
  function normaliseInput(input) {
    let text = String(input == null ? '' : input).trim();
    const label = /^(verification code|codice|sigillo|codigo|code|seal)\s*[:-]\s*/i.exec(text);
    if (label) text = text.slice(label[0].length).trim();
    const hasScheme = /^https?:\/\//i.test(text);
    if (!hasScheme && !/^[a-z0-9.-]+\.[a-z]{2,}\//i.test(text)) return text;
    const href = hasScheme ? text : 'https://' + text;
    const hostStart = href.indexOf('://') + 3;
    const rest = href.slice(hostStart);
    const hostEnd = rest.search(/[/?#]/);
    const space = rest.search(/[ \t\r\n]/);
    if (hostEnd === 0 || (space >= 0 && (hostEnd < 0 || space < hostEnd))) return text;
    let tail = hostEnd < 0 ? '/' : rest.slice(hostEnd);
    if (tail.indexOf('#') >= 0) tail = tail.slice(0, tail.indexOf('#'));
    const q = tail.indexOf('?');
    const path = (q < 0 ? tail : tail.slice(0, q)) || '/';
    const p = queryParam(q < 0 ? '' : tail.slice(q + 1), 'p');
    if (p !== null) return p.trim();
    const code = /^\/c\/([0-9a-f-]{8,14})\/?$/i.exec(path);
    if (code) return code[1];
    if (/^\/v\/[0-9a-v]{160,}\/?$/i.test(path)) return href;
    return text;
  }

  // A short code typed by hand ("B0EE 5AB5", "FAT:B0EE-5AB5", O for zero): re-dashed upper case, else null.
  function bareShortCode(text) {
    const compact = String(text).replace(/[ \t\n\r\f\v]/g, '').replace(/[Oo]/g, '0').replace(/[Il]/g, '1');
    const m = /^(?:FAT:)?([0-9A-F]{4})-?([0-9A-F]{4})(?:-?([0-9A-F]{4}))?$/i.exec(compact);
    if (!m) return null;
    return upperAscii(m[1] + '-' + m[2] + (m[3] ? '-' + m[3] : ''));
  }

  // A full bundle's Base64 may hold "/v/" by chance, so a text that names itself FAT1 or FAT2 is never compact.
  function looksCompact(text) {
    const upper = upperAscii(String(text).trim());
    if (upper.startsWith('FAT1:') || upper.startsWith('FAT2:')) return false;
    return upper.includes('/V/') || (upper.length >= 160 && /^[0-9A-V]+$/.test(upper));
  }

  // The short code of a loaded payload without verifying it (for the field's summary); null when none.
  async function _shortCodeOf(payload) {
    try {
      const text = String(payload).trim();
      if (looksCompact(text)) {
        let body = upperAscii(text);
        const marker = body.indexOf('/V/');
        if (marker >= 0) body = body.slice(marker + 3);
        const bytes = base32HexDecode(body.replace(/[^0-9A-V]/g, ''));
        if (!bytes || bytes.length < 115) return null;
        // Walk the summary's strings to its fingerprint, the last 16 bytes after the account.
        const summary = bytes.subarray(98);
        let at = 1;
        const skip = () => { at += 1 + summary[at]; };
        skip(); skip(); skip();
        at += 6;
        skip();
        at += 4;
        skip();
        if (at + 16 > summary.length) return null;
        return shortCodeOf(hex(summary.subarray(at, at + 4)));
      }
      const found = await verifySealBundle(text);
      return found && typeof found.h === 'string' && /^[0-9a-f]{8}/i.test(found.h) ? shortCodeOf(found.h) : null;
    } catch (e) {
      return null;
    }
  }

  // The bundle of a full seal, decoded but not checked (for the summary only).
  async function verifySealBundle(text) {
    const url = splitUrl(text);
    if (url) {
      const p = queryParam(url.query, 'p');
      if (p !== null) text = p.trim();
    }
    if (!text.startsWith('FAT2:') && !text.startsWith('FAT1:')) return null;
    const raw = base64Decode(text.slice(5));
    if (!raw) return null;
    const bytes = text[3] === '2' ? await inflateRaw(raw, MAX_BUNDLE_BYTES) : raw;
    if (!bytes || bytes.length > MAX_BUNDLE_BYTES) return null;
    return JSON.parse(new TextDecoder().decode(bytes));
  }

  // The verdict for one input, in the shape `fenira seal-verify` prints: valid, kind (short_code, compact,
  // full), reason (a failure code, null when valid), shortCode, keyFingerprint, hash, document. Null for an
  // empty input.
  async function decide(input) {
    if (!String(input == null ? '' : input).trim()) return null;
    const text = normaliseInput(input);
    // An address whose seal parameter is empty.
    if (!text) return { valid: false, kind: 'full', reason: 'bad_format' };
    const code = bareShortCode(text);
    if (code) return { valid: false, kind: 'short_code', reason: 'short_code_only', shortCode: code };
    if (looksCompact(text)) {
      const r = await verifyCompactSeal(text);
      const verdict = { valid: r.ok, kind: 'compact', reason: r.ok ? null : r.error };
      if (r.ok) Object.assign(verdict, { shortCode: r.shortCode, keyFingerprint: r.keyFingerprint, document: r.datos });
      return verdict;
    }
    const r = await verifySeal(text);
    const verdict = { valid: r.ok, kind: 'full', reason: r.ok ? null : r.reason };
    if (r.ok) Object.assign(verdict, { shortCode: r.shortCode, keyFingerprint: r.keyFingerprint, hash: r.hash });
    if (r.data !== null && r.data !== undefined) verdict.document = r.data;
    return verdict;
  }

  root.FeniraSeal = {
    MAX_BUNDLE_BYTES, normaliseInput, bareShortCode, looksCompact, verifySeal, verifyCompactSeal, _shortCodeOf,
    decide, stableStringify, decompressPoint, base32HexDecode, base64Decode, inflateRaw, shortCodeOf,
  };
})(typeof window !== 'undefined' ? window : globalThis);
