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

export function startServe(binary, extraEnv = {}) {
  const dataDir = mkdtempSync(join(tmpdir(), 'fenira-e2e-'));
  const child = spawn(binary, ['--serve', '--port', '0', '--data-dir', dataDir], {
    env: { ...process.env, FENIRA_E2E: '1', ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const address = new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('no address printed; stderr: ' + stderr)), 10000);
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
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r).once('error', r) && setTimeout(r, 2000));
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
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
