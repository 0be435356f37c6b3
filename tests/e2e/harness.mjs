// Shared by the end-to-end scripts: starts `fenira --serve` on a temporary data directory and opens
// Debian's chromium through playwright-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.FENIRA_SOURCE_DIR || join(here, '..', '..');
const require = createRequire(join(sourceDir, 'web', 'package.json'));
export const { chromium } = require('playwright-core');

export const artifacts = process.env.FENIRA_ARTIFACTS || join(sourceDir, 'test-artifacts', 'e2e');
mkdirSync(artifacts, { recursive: true });

// `dataDir` given: that directory is used and kept on stop (restarts on the same data); otherwise a fresh
// one is made and removed on stop.
export function startServe(binary, extraEnv = {}, dataDir = undefined) {
  const keepData = dataDir !== undefined;
  if (!keepData) dataDir = mkdtempSync(join(tmpdir(), 'fenira-e2e-'));
  const child = spawn(binary, ['--serve', '--port', '0', '--data-dir', dataDir], {
    env: { ...process.env, FENIRA_E2E: '1', ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const address = new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('no address printed; stderr: ' + stderr)), 15000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
      if (match) { clearTimeout(timer); resolve(match[0]); }
    });
    child.on('exit', (code) => reject(new Error('fenira exited with ' + code + ': ' + stderr)));
  });
  return {
    child, dataDir, address,
    stderr: () => stderr,
    async stop() {
      const exited = new Promise((r) => child.once('exit', r).once('error', r));
      child.kill('SIGTERM');
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
      if (!keepData) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

// A page that collects every console error and uncaught exception into `consoleErrors`.
export async function newWatchedPage(browser, viewport = { width: 1320, height: 900 }) {
  const page = await browser.newPage({ viewport, acceptDownloads: true });
  const consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  return { page, consoleErrors };
}

// First run in English, then "explore on my own" at the welcome choice: the invoice list, empty.
export async function completeFirstRunInEnglish(page, address) {
  await page.goto(address);
  await page.waitForSelector('.setup-card');
  await page.click('[data-action="setLang"][data-arg-code="en"]');
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  await page.click('#setup-start');
  await page.waitForSelector('#welcome-explore');
  await page.click('#welcome-explore');
  await page.waitForSelector('#welcome-choice', { state: 'detached' });
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
}

// Resolves after the runtime applied the next reply from the app.
export function nextRender(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const previous = window.__feniraRendered;
    window.__feniraRendered = () => { window.__feniraRendered = previous; resolve(); };
  }));
}

let failures = 0;
export function check(condition, message) {
  if (condition) {
    console.log('ok   ' + message);
  } else {
    failures += 1;
    console.log('FAIL ' + message);
  }
}
export function failed() { return failures; }
