// Independent peer for the canonical text: reads {"values": [...], "fixed": [...]} on stdin and writes
// {"stable": [...], "fixed": [...]}: each value as sorted JSON without whitespace, each number as
// Number(x.toFixed(2)) in JSON form.
function stable(v) {
  if (v === null || typeof v !== 'object') return JSON.stringify(v);
  if (Array.isArray(v)) return '[' + v.map(stable).join(',') + ']';
  return '{' + Object.keys(v).sort().map((k) => JSON.stringify(k) + ':' + stable(v[k])).join(',') + '}';
}
let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (c) => { input += c; });
process.stdin.on('end', () => {
  const req = JSON.parse(input);
  const out = {
    stable: req.values.map(stable),
    fixed: req.fixed.map((x) => JSON.stringify(Number(x.toFixed(2)))),
  };
  process.stdout.write(JSON.stringify(out));
});
