// Event round trip through `fenira --serve` in chromium: a click's event out, the app's render back,
// morphed into the page. Prints p50/p99 over 1,000 events. Not a test: run by hand or from CI logs.
import { startServe, launchBrowser } from './harness.mjs';

const binary = process.argv[2] || process.env.FENIRA_BIN;
const count = Number(process.argv[3] || 1000);
const server = startServe(binary);
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(await server.address);
  await page.waitForSelector('#setup-start');
  await page.click('#setup-start');
  await page.waitForSelector('#dev-pings');
  const result = await page.evaluate((n) => new Promise((resolve) => {
    const times = [];
    let started = 0;
    const button = document.createElement('button');
    button.setAttribute('data-action', 'dev.ping');
    document.body.appendChild(button);
    window.__feniraRendered = () => {
      times.push(performance.now() - started);
      if (times.length === n) {
        times.sort((a, b) => a - b);
        resolve({ p50: times[Math.floor(n / 2)], p99: times[Math.min(n - 1, Math.floor(n * 0.99))] });
        return;
      }
      setTimeout(go, 0);
    };
    function go() { started = performance.now(); button.click(); }
    go();
  }), count);
  console.log(`[bench] serve round trip over ${count} events: p50 ${result.p50.toFixed(3)} ms, p99 ${result.p99.toFixed(3)} ms`);
} finally {
  await browser.close();
  await server.stop();
}
