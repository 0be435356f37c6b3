// Makes an envelope with Node's WebCrypto, independently of the C++ code. Input on stdin (JSON):
// {kind: "v1" | "v2" | "sync", plaintext, password, recoveryKey, iterations, accountHash, groupId, revision}
// Prints the envelope text (member order as the format fixes it).
import { readFileSync } from 'node:fs';

const subtle = globalThis.crypto.subtle;
const enc = new TextEncoder();
const b64 = (bytes) => Buffer.from(bytes).toString('base64');
const random = (n) => globalThis.crypto.getRandomValues(new Uint8Array(n));

function normalizeRecoveryKey(typed) {
  return typed.toUpperCase().replace(/[^A-Z0-9]/g, '').replace(/O/g, '0').replace(/[IL]/g, '1').replace(/U/g, 'V');
}

async function kek(secret, salt, iterations) {
  const base = await subtle.importKey('raw', enc.encode(secret), 'PBKDF2', false, ['deriveKey']);
  return subtle.deriveKey({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations }, base, { name: 'AES-GCM', length: 256 }, false, ['encrypt']);
}

async function wrap(dekRaw, secret, iterations) {
  const s = random(16);
  const i = random(12);
  const key = await kek(secret, s, iterations);
  const k = new Uint8Array(await subtle.encrypt({ name: 'AES-GCM', iv: i }, key, dekRaw));
  return { s: b64(s), i: b64(i), k: b64(k) };
}

async function main() {
  const input = JSON.parse(readFileSync(0, 'utf8'));
  if (input.kind === 'v1') {
    const s = random(16);
    const i = random(12);
    const key = await kek(input.password, s, 150000);
    const d = new Uint8Array(await subtle.encrypt({ name: 'AES-GCM', iv: i }, key, enc.encode(input.plaintext)));
    return JSON.stringify({ __enc: 1, v: 1, s: b64(s), i: b64(i), d: b64(d) });
  }
  const iterations = input.iterations || 600000;
  const dekRaw = random(32);
  const dek = await subtle.importKey('raw', dekRaw, 'AES-GCM', false, ['encrypt']);
  const w = { pw: await wrap(dekRaw, input.password, iterations), pwAt: 1700000000000 };
  if (input.recoveryKey) {
    w.rk = await wrap(dekRaw, normalizeRecoveryKey(input.recoveryKey), iterations);
    w.rkAt = 1700000000000;
  }
  const i = random(12);
  const params = { name: 'AES-GCM', iv: i };
  if (input.kind === 'sync') {
    params.additionalData = enc.encode(`${input.accountHash}|${input.groupId || 'default'}|${input.revision}`);
  }
  const d = new Uint8Array(await subtle.encrypt(params, dek, enc.encode(input.plaintext)));
  if (input.kind === 'sync') {
    return JSON.stringify({ __enc: 1, v: 2, aadV: 1, grp: input.groupId || 'default', i: b64(i), d: b64(d), w, kdf: { iter: iterations } });
  }
  return JSON.stringify({ __enc: 1, v: 2, i: b64(i), d: b64(d), w, kdf: { iter: iterations } });
}

main().then((text) => process.stdout.write(text), (error) => { console.error(error); process.exit(1); });
