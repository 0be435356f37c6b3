// WebCrypto peer. stdin: one JSON per line.
//   {"op":"verify","x","y","m","s"}: m and s Base64; prints one line "1" or "0" per request.
//   {"op":"sign","m"}: makes a fresh P-256 pair, signs m, prints {"priv": jwk, "s": Base64}.
const { subtle } = globalThis.crypto;
const lines = [];
let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (c) => { input += c; });
process.stdin.on('end', async () => {
  const out = [];
  for (const line of input.split('\n')) {
    if (!line.trim()) continue;
    const req = JSON.parse(line);
    const message = Buffer.from(req.m, 'base64');
    if (req.op === 'verify') {
      try {
        const key = await subtle.importKey('jwk', { kty: 'EC', crv: 'P-256', x: req.x, y: req.y, ext: true },
          { name: 'ECDSA', namedCurve: 'P-256' }, false, ['verify']);
        const ok = await subtle.verify({ name: 'ECDSA', hash: 'SHA-256' }, key, Buffer.from(req.s, 'base64'), message);
        out.push(ok ? '1' : '0');
      } catch (e) {
        out.push('0');
      }
    } else if (req.op === 'sign') {
      const pair = await subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign', 'verify']);
      const sig = await subtle.sign({ name: 'ECDSA', hash: 'SHA-256' }, pair.privateKey, message);
      const priv = await subtle.exportKey('jwk', pair.privateKey);
      const pub = await subtle.exportKey('jwk', pair.publicKey);
      out.push(JSON.stringify({ priv, pub, s: Buffer.from(sig).toString('base64') }));
    }
  }
  process.stdout.write(out.join('\n') + '\n');
});
