// Opens an envelope with Node's WebCrypto, independently of the C++ code. Input on stdin (JSON):
// {envelope, secret, mode: "password" | "recovery" | "sync", accountHash, groupId, revision}
// Prints {"ok":true,"plaintext":...} or {"ok":false,"error":...}.
import { readFileSync } from 'node:fs';

const subtle = globalThis.crypto.subtle;
const enc = new TextEncoder();
const dec = new TextDecoder();
const b64 = (s) => Uint8Array.from(Buffer.from(s, 'base64'));

function normalizeRecoveryKey(typed) {
  return typed.toUpperCase().replace(/[^A-Z0-9]/g, '').replace(/O/g, '0').replace(/[IL]/g, '1').replace(/U/g, 'V');
}

async function kek(secret, salt, iterations) {
  const base = await subtle.importKey('raw', enc.encode(secret), 'PBKDF2', false, ['deriveKey']);
  return subtle.deriveKey({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations }, base, { name: 'AES-GCM', length: 256 }, false, ['decrypt']);
}

async function unwrap(wrap, secret, iterations) {
  const key = await kek(secret, b64(wrap.s), iterations);
  const raw = await subtle.decrypt({ name: 'AES-GCM', iv: b64(wrap.i) }, key, b64(wrap.k));
  return subtle.importKey('raw', raw, 'AES-GCM', false, ['decrypt']);
}

async function main() {
  const input = JSON.parse(readFileSync(0, 'utf8'));
  const env = JSON.parse(input.envelope);
  if (env.__enc !== 1) throw new Error('Not encrypted');
  const iterations = (env.kdf && typeof env.kdf.iter === 'number' && env.kdf.iter) || 600000;
  let key;
  let additionalData;
  if (input.mode === 'recovery') {
    key = await unwrap(env.w.rk, normalizeRecoveryKey(input.secret), iterations);
  } else if (env.v === 2) {
    key = await unwrap(env.w.pw, input.secret, iterations);
  } else {
    key = await kek(input.secret, b64(env.s), 150000);
  }
  if (input.mode === 'sync') {
    if (env.aadV !== 1) throw new Error('no aad');
    additionalData = enc.encode(`${input.accountHash}|${input.groupId || 'default'}|${input.revision}`);
  }
  const params = { name: 'AES-GCM', iv: b64(env.i) };
  if (additionalData) params.additionalData = additionalData;
  const plain = await subtle.decrypt(params, key, b64(env.d));
  return dec.decode(plain);
}

main().then(
  (plaintext) => process.stdout.write(JSON.stringify({ ok: true, plaintext })),
  (error) => process.stdout.write(JSON.stringify({ ok: false, error: String(error && error.message) })),
);
