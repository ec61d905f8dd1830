// The web page's figures: what it transfers (gzipped), the first run after a
// drop on a freshly loaded page, a warm re-run against the native programs on
// the same inputs, the first screen of thumbnails, the module's heap, and the
// longest task on the page's main thread during a run of the demo's sheets at
// scale 8 (the page must answer while the engine draws).
//
// Usage: node bench/web.mjs PAGE-DIR BUILD-DIR DEMO-DIR [RUNS]
//   PAGE-DIR as scripts/web builds it; BUILD-DIR the native build; DEMO-DIR
//   a world made by vldemo (for the heap figure: --cell 64 64 --bits 24).
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';

const require = createRequire(path.resolve('web/package.json'));
const puppeteer = require('puppeteer-core');

const [pageDir, buildDir, demoDir] = process.argv.slice(2, 5).map((p) => path.resolve(p));
const runs = Number(process.argv[5] ?? 5);
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

// ---- transfer ----
let total = 0;
console.log('transfer (gzip -9):');
for (const name of fs.readdirSync(pageDir).sort()) {
  const size = zlib.gzipSync(fs.readFileSync(path.join(pageDir, name)), { level: 9 }).length;
  total += size;
  console.log(`  ${name.padEnd(12)} ${(size / 1024).toFixed(1)} KiB`);
}
console.log(`  total        ${(total / 1024).toFixed(1)} KiB`);

// ---- native: the same three runs, as three processes ----
const inputs = ['vldozezovure.dsk', 'vlatlas.bmp', 'vlchamber.bmp', 'vlmask.bmp'].map((n) => path.join(demoDir, n));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vl-web-bench-'));
for (const file of inputs) fs.copyFileSync(file, path.join(work, path.basename(file)));
const native = () => {
  fs.rmSync(path.join(work, 'valorn-maps'), { recursive: true, force: true });
  const start = performance.now();
  execFileSync(path.join(buildDir, 'src/atlas/vlatlas'), ['--disk', 'vldozezovure.dsk', '--png', '-o', 'valorn-maps', 'vlatlas.bmp'], { cwd: work });
  execFileSync(path.join(buildDir, 'src/chamber/vlchamber'), ['--disk', 'vldozezovure.dsk', '--png', '-o', 'valorn-maps', 'vlchamber.bmp', 'vlmask.bmp'], { cwd: work });
  execFileSync(path.join(buildDir, 'src/gallery/vlgallery'), [], { cwd: path.join(work, 'valorn-maps') });
  return performance.now() - start;
};
native();
const nativeTimes = Array.from({ length: runs }, native);
fs.rmSync(work, { recursive: true, force: true });

// ---- the page ----
const server = spawn('python3', ['-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', pageDir], { stdio: ['ignore', 'pipe', 'ignore'] });
const url = await new Promise((resolve) => server.stdout.on('data', (chunk) => {
  const match = /port (\d+)/.exec(String(chunk));
  if (match) resolve(`http://127.0.0.1:${match[1]}/`);
}));
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
const ended = (page) => page.waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state), { timeout: 120000, polling: 5 });
const cold = [];
const warm = [];
const thumbnails = [];
const parts = [];
let heap = 0;
let longest = 0;
try {
  for (let i = 0; i < runs; i++) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => document.body.dataset.state === 'idle');
    const input = await page.$('input[type=file]');
    let start = performance.now();
    await input.uploadFile(...inputs);
    await ended(page);
    cold.push(performance.now() - start);
    // The pictures in the first screen: loaded and decoded.
    start = performance.now();
    await page.evaluate(() => document.getElementById('results').scrollIntoView());
    await page.waitForFunction(() => {
      const shown = [...document.querySelectorAll('#results img')].filter((img) => img.getBoundingClientRect().top < innerHeight);
      return shown.length > 0 && shown.every((img) => img.complete && img.naturalWidth > 0);
    }, { timeout: 60000, polling: 5 });
    thumbnails.push(performance.now() - start);
    await page.evaluate(() => document.body.dataset.state = 'again');
    start = performance.now();
    await page.click('#draw');
    await ended(page);
    warm.push(performance.now() - start);
    parts.push(await page.evaluate(() => {
      const at = (name) => performance.getEntriesByName(name).pop().startTime;
      return { engine: at('vl-answered') - at('vl-run'), page: at('vl-shown') - at('vl-answered') };
    }));
    heap = Math.max(heap, Number(await page.evaluate(() => document.body.dataset.heap)));
    // A long run: every picture 8 times larger; the longest main-thread task
    // from Draw to the end, zip included.
    await page.evaluate(() => {
      document.getElementById('scale').value = '8';
      window.vlLongest = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.vlLongest = Math.max(window.vlLongest, entry.duration);
      }).observe({ type: 'longtask', buffered: false });
      document.body.dataset.state = 'again';
    });
    await page.click('#draw');
    await ended(page);
    longest = Math.max(longest, await page.evaluate(() => window.vlLongest));
    await page.close();
  }
} finally {
  await browser.close();
  server.kill();
}
const ms = (v) => `${v.toFixed(0)} ms`;
console.log(`native programs (vlatlas, vlchamber, vlgallery; PNG): ${ms(median(nativeTimes))}`);
console.log(`page, first run after the drop:  ${ms(median(cold))}  [${cold.map(ms).join(', ')}]`);
console.log(`page, warm re-run:               ${ms(median(warm))}  (${(median(warm) / median(nativeTimes)).toFixed(2)} x native)`);
console.log(`  of which the engine (worker) ${ms(median(parts.map((p) => p.engine)))}, the page (results, zip) ${ms(median(parts.map((p) => p.page)))}`);
console.log(`page, first screen of thumbnails: ${ms(median(thumbnails))}`);
console.log(`module heap after the runs:       ${(heap / 1048576).toFixed(0)} MiB`);
console.log(`longest main-thread task, scale 8: ${ms(longest)}`);
