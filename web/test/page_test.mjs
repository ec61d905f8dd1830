// The web page in headless Chromium against the native programs. For every
// demo input (the four ports and every file of demo/containers/) and three
// option sets, the files the page offers equal the files the native programs
// write for the same inputs and options: BMP, index.html and Tiled files byte
// for byte, PNG files by their decoded pixels (the page deflates with zlib,
// the native programs with ISA-L); the zip holds exactly those files. A
// damaged container shows the lines the command line prints; bad inputs leave
// the page usable; odd file names stay names; the console shows no error; a
// request to any host but 127.0.0.1 fails the test.
//
// Usage: node page_test.mjs PAGE-DIR BUILD-DIR DEMO-DIR WORK-DIR [LABEL-PART]
//   BUILD-DIR is the native build (src/atlas/vlatlas, ...). VL_BROWSER=firefox
//   runs the same checks in Debian's firefox-esr instead of Chromium.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { AxePuppeteer } from '@axe-core/puppeteer';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));

const [pageDir, buildDir, demoDir, workDir] = process.argv.slice(2, 6).map((p) => path.resolve(p));
// A sixth argument keeps only the inputs whose label holds it (to try one).
const only = process.argv[6] ?? '';
if (!workDir) {
  console.error('usage: node page_test.mjs PAGE-DIR BUILD-DIR DEMO-DIR WORK-DIR [LABEL-PART]');
  process.exit(2);
}
const outputName = 'valorn-maps';
const browserName = process.env.VL_BROWSER || 'chromium';
const failures = [];
const fail = (what) => {
  failures.push(what);
  console.log(`FAIL ${what}`);
};

// ---- inputs and option sets ----------------------------------------------

const pcFiles = fs.readdirSync(demoDir).filter((n) => n.endsWith('.DNG')).sort();
const inputs = [
  { label: 'pc', data: pcFiles.map((n) => path.join(demoDir, n)), disk: null },
  ...['vldozezovure.dsk', 'VL_Talmera.fdi', 'vl-talmerra.xdf'].map((n) => ({ label: n, data: [path.join(demoDir, n)], disk: n })),
  ...fs.readdirSync(path.join(demoDir, 'containers')).sort().map((n) => ({ label: `containers/${n}`, data: [path.join(demoDir, 'containers', n)], disk: n })),
];
const sheets = {
  levels: path.join(demoDir, 'vlatlas.bmp'),
  rooms: path.join(demoDir, 'vlchamber.bmp'),
  mask: path.join(demoDir, 'vlmask.bmp'),
};

// What the page is set to (element ids and values) and the matching command
// lines of the native programs.
const optionSets = [
  {
    label: 'levels, BMP',
    page: { levels: true, rooms: false, format: '' },
    runs: [{ program: 'vlatlas', args: [], pictures: ['levels'] }],
  },
  {
    label: 'rooms with enemies, party order, tricks and a mask, PNG at scale 2',
    page: { levels: false, rooms: true, enemy: true, trick: true, 'party-at': '--north', order: '3142', 'switch-tile-border': true, 'change-tile-bg-mesh': true, format: '--png', scale: '2' },
    runs: [{ program: 'vlchamber', args: ['--png', '--scale', '2', '--enemy', '--trick', '--north', '--order', '3142', '--switch-tile-border', '--change-tile-bg-mesh'], pictures: ['rooms', 'mask'] }],
  },
  {
    label: 'levels and rooms, PNG with Tiled maps',
    page: { levels: true, rooms: true, format: '--png', tiled: true },
    runs: [
      { program: 'vlatlas', args: ['--png', '--tiled'], pictures: ['levels'] },
      { program: 'vlchamber', args: ['--png', '--tiled'], pictures: ['rooms', 'mask'] },
    ],
  },
];

// ---- native runs ---------------------------------------------------------

const programs = { vlatlas: 'src/atlas/vlatlas', vlchamber: 'src/chamber/vlchamber', vlgallery: 'src/gallery/vlgallery' };

function runNative(program, args, cwd) {
  try {
    return { status: 0, out: execFileSync(path.join(buildDir, programs[program]), args, { cwd, encoding: 'utf8' }) };
  } catch (error) {
    return { status: error.status ?? -1, out: error.stdout || error.message };
  }
}

// The folder the native programs write for the input and options, as the page
// runs them: the inputs side by side in one folder, the output folder in it.
function nativeOutput(input, set, folder) {
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  for (const file of [...input.data, ...Object.values(sheets)]) fs.copyFileSync(file, path.join(folder, path.basename(file)));
  for (const run of set.runs) {
    const args = ['--disk', input.disk ?? '.', ...run.args, '-o', outputName, ...run.pictures.map((p) => path.basename(sheets[p]))];
    const { status, out } = runNative(run.program, args, folder);
    if (status !== 0) fail(`${input.label} / ${set.label}: native ${run.program} ${args.join(' ')} ended ${status}: ${out}`);
  }
  runNative('vlgallery', [], path.join(folder, outputName));
  return path.join(folder, outputName);
}

// ---- the page ------------------------------------------------------------

function serve(dir) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', dir], { stdio: ['ignore', 'pipe', 'pipe'] });
    server.stdout.on('data', (chunk) => {
      const match = /port (\d+)/.exec(String(chunk));
      if (match) resolve({ server, url: `http://127.0.0.1:${match[1]}/` });
    });
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error(`http.server ended ${code}`)));
  });
}

async function openPage(browser, url) {
  const page = await browser.newPage();
  // Requests are watched, not intercepted (interception holds back the
  // worker's own requests); the browser resolves no host but 127.0.0.1.
  page.on('request', (request) => {
    const address = new URL(request.url());
    if (!['blob:', 'data:'].includes(address.protocol) && address.hostname !== '127.0.0.1') fail(`a request to ${request.url()}`);
  });
  page.on('console', (message) => {
    if (message.type() === 'error') fail(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => fail(`page error: ${error.message}`));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.state === 'idle', { timeout: 30000 });
  return page;
}

async function setOptions(page, options) {
  await page.evaluate((values) => {
    for (const [id, value] of Object.entries(values)) {
      const element = document.getElementById(id);
      if (value === 'click') element.click();
      else if (element.type === 'checkbox') element.checked = value;
      else element.value = value;
    }
  }, options);
}

// Drops the files through the file input; when the page has what it needs it
// draws at once. Resolves with the state the run ended in.
async function upload(page, files, expectRun = true) {
  await page.evaluate(() => {
    document.body.dataset.state = 'uploading';
  });
  const input = await page.$('input[type=file]');
  await input.uploadFile(...files);
  const ended = expectRun ? ['done', 'failed'] : ['idle', 'failed', 'done'];
  try {
    await page.waitForFunction((states) => states.includes(document.body.dataset.state), { timeout: 120000 }, ended);
  } catch {
    return `still ${await page.evaluate(() => document.body.dataset.state)} after 120 s`;
  }
  return page.evaluate(() => document.body.dataset.state);
}

async function messages(page) {
  return page.$$eval('#messages > *', (items) => items.map((item) => item.textContent));
}

// Every file the page offers, fetched from its blob URL, and the zip.
async function pageFiles(page) {
  return page.evaluate(async () => {
    const encode = (buffer) => {
      const bytes = new Uint8Array(buffer);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    };
    const files = {};
    for (const element of document.querySelectorAll('[data-name]')) {
      if (!element.dataset.url) continue;
      files[element.dataset.name] = encode(await (await fetch(element.dataset.url)).arrayBuffer());
    }
    const all = document.getElementById('download-all');
    const zip = all.hidden ? null : encode(await (await fetch(all.href)).arrayBuffer());
    return { files, zip };
  });
}

function compare(nativeDir, webDir, zipPath, label) {
  try {
    execFileSync('/usr/bin/python3', [path.join(here, 'compare_outputs.py'), nativeDir, webDir, zipPath, outputName], { encoding: 'utf8' });
  } catch (error) {
    fail(`${label}: ${String(error.stdout)}${String(error.stderr)}`);
  }
}

// ---- the checks ----------------------------------------------------------

async function outputsEqualNative(browser, url) {
  for (const input of inputs.filter((i) => i.label.includes(only))) {
    for (const [index, set] of optionSets.entries()) {
      const label = `${input.label} / ${set.label}`;
      const page = await openPage(browser, url);
      await setOptions(page, set.page);
      const pictures = [...new Set(set.runs.flatMap((run) => run.pictures))].map((p) => sheets[p]);
      const state = await upload(page, [...input.data, ...pictures]);
      if (state !== 'done') fail(`${label}: the page ended ${state}: ${(await messages(page)).join(' | ')}`);
      const { files, zip } = await pageFiles(page);
      await page.close();
      const base = path.join(workDir, `${input.label.replace(/\//g, '_')}.${index}`);
      const webDir = `${base}.web`;
      fs.rmSync(webDir, { recursive: true, force: true });
      fs.mkdirSync(webDir, { recursive: true });
      for (const [name, data] of Object.entries(files)) fs.writeFileSync(path.join(webDir, name), Buffer.from(data, 'base64'));
      const zipPath = `${base}.zip`;
      fs.writeFileSync(zipPath, zip ? Buffer.from(zip, 'base64') : Buffer.alloc(0));
      compare(nativeOutput(input, set, `${base}.native`), webDir, zipPath, label);
      console.log(`ok ${label}: ${Object.keys(files).length} files`);
    }
  }
}

// Two runs of the rooms in one result, each with its own options (plain
// rooms, and rooms with tricks from the north), as the native programs draw
// them into one folder.
async function twoRoomRuns(browser, url) {
  const input = inputs.find((i) => i.label === 'vldozezovure.dsk');
  const set = {
    label: 'levels, plain rooms and rooms with tricks from the north, PNG',
    page: { levels: true, rooms: true, format: '--png', 'add-room-run': 'click', 'trick-run2': true, 'party-at-run2': '--north' },
    runs: [
      { program: 'vlatlas', args: ['--png'], pictures: ['levels'] },
      { program: 'vlchamber', args: ['--png'], pictures: ['rooms', 'mask'] },
      { program: 'vlchamber', args: ['--png', '--trick', '--north'], pictures: ['rooms', 'mask'] },
    ],
  };
  const page = await openPage(browser, url);
  await setOptions(page, set.page);
  const state = await upload(page, [...input.data, sheets.levels, sheets.rooms, sheets.mask]);
  const summary = await page.$eval('#summary', (e) => e.textContent);
  const { files, zip } = await pageFiles(page);
  await page.close();
  const base = path.join(workDir, 'two-room-runs');
  fs.rmSync(`${base}.web`, { recursive: true, force: true });
  fs.mkdirSync(`${base}.web`, { recursive: true });
  for (const [name, data] of Object.entries(files)) fs.writeFileSync(path.join(`${base}.web`, name), Buffer.from(data, 'base64'));
  fs.writeFileSync(`${base}.zip`, zip ? Buffer.from(zip, 'base64') : Buffer.alloc(0));
  const before = failures.length;
  if (state !== 'done' || !/^64 level maps and 176 rooms in [0-9]+ pictures/.test(summary)) fail(`${set.label}: ${state}, ${summary}`);
  compare(nativeOutput(input, set, `${base}.native`), `${base}.web`, `${base}.zip`, set.label);
  if (failures.length === before) console.log(`ok ${set.label}: ${Object.keys(files).length} files, ${summary}`);
}

// Inputs the programs refuse: the page says why in the programs' own lines
// and draws the demo afterwards as if nothing had happened.
async function badInputsLeaveThePageUsable(browser, url) {
  const bad = path.join(workDir, 'bad');
  fs.mkdirSync(bad, { recursive: true });
  const woz = fs.readFileSync(path.join(demoDir, 'containers', 'vldozezovure.woz'));
  const damaged = Buffer.from(woz.subarray(0, woz.length >> 1));
  fs.writeFileSync(path.join(bad, 'damaged.woz'), damaged);
  fs.writeFileSync(path.join(bad, 'empty.dsk'), Buffer.alloc(0));
  execFileSync('/usr/bin/convert', [sheets.levels, path.join(bad, 'sheet.jpg')]);
  const noise = Buffer.alloc(100 * 1024 * 1024);
  for (let i = 0; i < noise.length; i += 65536) noise.set(crypto.getRandomValues(new Uint8Array(65536)), i);
  fs.writeFileSync(path.join(bad, 'noise.img'), noise);

  // The damaged WOZ with the level sheet: at the drop it is no game data,
  // with the reason vlatlas gives; taken as game data all the same, the run
  // fails with the lines vlatlas prints for it.
  const native = runNative('vlatlas', ['--disk', path.join(bad, 'damaged.woz'), '-o', path.join(bad, 'out'), sheets.levels], bad);
  const expected = native.out.replaceAll(path.join(bad, 'damaged.woz'), 'damaged.woz').replaceAll(sheets.levels, 'vlatlas.bmp').trimEnd().split('\n');
  const page = await openPage(browser, url);
  await setOptions(page, { levels: true, rooms: false, format: '' });
  await upload(page, [path.join(bad, 'damaged.woz'), sheets.levels], false);
  const marked = await page.$eval('tr[data-name="damaged.woz"]', (row) => row.textContent);
  if (!marked.includes(`not the game's data`) || !marked.includes(expected[0])) fail(`damaged WOZ at the drop: ${marked}`);
  await page.select('tr[data-name="damaged.woz"] select', 'data');
  await page.evaluate(() => { document.body.dataset.state = 'again'; });
  await page.click('#draw');
  await page.waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state), { timeout: 120000 });
  const state = await page.evaluate(() => document.body.dataset.state);
  const shown = await messages(page);
  if (state !== 'failed') fail(`damaged WOZ: the page ended ${state}`);
  if (native.status === 0 || expected.some((line) => !shown.includes(line))) fail(`damaged WOZ: the page shows ${JSON.stringify(shown)}, the command line ${JSON.stringify(expected)}`);
  // Each bad file alone: a message, no run, and the page still answers.
  for (const name of ['empty.dsk', 'sheet.jpg', 'noise.img']) {
    await page.click('#clear');
    await page.waitForFunction(() => document.body.dataset.state === 'idle');
    await upload(page, [path.join(bad, name), sheets.levels], false);
    const said = await messages(page);
    if (said.length === 0) fail(`${name}: no message`);
    else console.log(`ok ${name}: ${said[0]}`);
  }
  // A sheet whose pixels need more memory than the module may have (a PNG of
  // zeros, 1 MB deflated, 1 GB of pixels): the engine aborts, the page says so
  // and starts a fresh one.
  execFileSync('/usr/bin/python3', ['-c', `
import struct, zlib
w, h = 16384, 20480
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
z = zlib.compressobj(9)
row = bytes(1 + 3 * w)
data = b''.join(z.compress(row) for _ in range(h)) + z.flush()
open('${path.join(bad, 'huge.png')}', 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', data) + chunk(b'IEND', b''))
`]);
  // As PNG its pictures fit the page's check (it counts what a run writes,
  // not the sheet it reads), so the engine runs out of memory reading it.
  await page.click('#clear');
  await page.waitForFunction(() => document.body.dataset.state === 'idle');
  await setOptions(page, { format: '--png' });
  const aborted = await upload(page, [path.join(demoDir, 'vldozezovure.dsk'), path.join(bad, 'huge.png')]);
  const told = (await messages(page)).join('\n');
  if (aborted !== 'failed' || !told.includes('the drawing engine was started again')) fail(`a sheet too large for the module: the page ended ${aborted}: ${told}`);
  else console.log('ok a sheet too large for the module: the engine was restarted');
  // Then the demo draws.
  await setOptions(page, { format: '' });
  await page.click('#clear');
  await page.waitForFunction(() => document.body.dataset.state === 'idle');
  const after = await upload(page, [path.join(demoDir, 'vldozezovure.dsk'), sheets.levels]);
  if (after !== 'done') fail(`after the bad inputs the page ended ${after}: ${(await messages(page)).join(' | ')}`);
  else console.log('ok the page draws after the bad inputs');
  await page.close();
}

// Names the programs could mistake: a sheet whose name starts with '-' is
// drawn from (not read as an option), and a file named as the output folder
// is refused with a line instead of being emptied with that folder.
async function oddNamesAreNames(browser, url) {
  const odd = path.join(workDir, 'odd');
  fs.rmSync(odd, { recursive: true, force: true });
  fs.mkdirSync(odd, { recursive: true });
  fs.copyFileSync(sheets.levels, path.join(odd, '-levels.bmp'));
  fs.copyFileSync(sheets.mask, path.join(odd, outputName));
  const page = await openPage(browser, url);
  await setOptions(page, { levels: true, rooms: false, format: '' });
  const state = await upload(page, [path.join(demoDir, 'vldozezovure.dsk'), path.join(odd, '-levels.bmp'), path.join(odd, outputName)]);
  const said = (await messages(page)).join(' | ');
  const { files } = await pageFiles(page);
  const found = await page.$eval('#found tbody', (body) => body.textContent);
  await page.close();
  if (state !== 'done' || !Object.keys(files).some((name) => name.startsWith('vl.'))) fail(`a sheet named -levels.bmp: the page ended ${state}: ${said}`);
  else console.log(`ok a sheet named -levels.bmp: ${Object.keys(files).length} files`);
  if (!found.includes(`'${outputName}' has the name of the output folder`)) fail(`a file named ${outputName}: the page shows ${found}`);
  else console.log(`ok a file named ${outputName} is refused with a line`);
}

// axe-core's rules on the page as it stands: every violation fails.
async function accessible(page, state) {
  const { violations } = await new AxePuppeteer(page).analyze();
  if (violations.length) {
    for (const v of violations) fail(`${state}: ${v.id}: ${v.help}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  } else {
    console.log(`ok ${state}: no accessibility violation`);
  }
}

// What a person sees and does. After a run the summary and the first
// pictures are in view, with the zip; the viewer opens from a thumbnail by
// keyboard, steps with the arrow keys, zooms and closes with Escape; at 390
// pixels nothing scrolls sideways, the viewer included. A run whose files
// would not fit in the page is refused before it starts, saying what would
// fit; Cancel ends a long run within a second; a disk without the game's data
// says so at the drop; with game data and no sheet, the numbered sheets draw;
// opened from a file, the page says how to open it.
async function usableByAPerson(browser, url) {
  const disk = path.join(demoDir, 'vldozezovure.dsk');
  const page = await openPage(browser, url);
  await accessible(page, 'the empty page');
  await page.setViewport({ width: 1280, height: 900 });
  await setOptions(page, { levels: true, rooms: true, format: '--png' });
  const state = await upload(page, [disk, sheets.levels, sheets.rooms, sheets.mask]);
  const view = await page.evaluate(() => {
    const outcome = document.getElementById('outcome').getBoundingClientRect();
    const first = document.querySelector('#results img').getBoundingClientRect();
    return {
      summary: document.getElementById('summary').textContent,
      outcome: outcome.top,
      first: first.top,
      height: innerHeight,
      zip: !document.getElementById('download-all').hidden,
      jump: [...document.querySelectorAll('#jump a')].map((a) => a.textContent).length,
    };
  });
  if (state !== 'done' || !/^64 level maps and 176 rooms, [0-9.]+ MB$/.test(view.summary) || !view.zip) fail(`the outcome: ${state}, ${JSON.stringify(view)}`);
  else if (view.outcome < 0 || view.outcome > view.height || view.first > view.height) fail(`the outcome is out of view: ${JSON.stringify(view)}`);
  else if (view.jump !== 9) fail(`the jump bar has ${view.jump} links, not the 8 dungeons and the other files`);
  else console.log(`ok the outcome in view: ${view.summary}`);
  await accessible(page, 'the results');

  // The viewer, by keyboard.
  await page.focus('.thumb');
  await page.keyboard.press('Enter');
  const name = () => page.$eval('#viewer-name', (e) => e.textContent);
  const first = await name();
  await accessible(page, 'the viewer');
  await page.keyboard.press('ArrowRight');
  const second = await name();
  await page.keyboard.press('+');
  const zoomed = await page.$eval('#zoom', (e) => e.value);
  await page.keyboard.press('Escape');
  const open = await page.$eval('#viewer', (e) => e.open);
  if (!first.startsWith('vl.Vespar.L1.') || !second.startsWith('vl.Vespar.L2.') || zoomed === '0' || open) fail(`the viewer: ${first}, ${second}, zoom ${zoomed}, open after Escape: ${open}`);
  else console.log(`ok the viewer: ${first} -> ${second}, zoom ${zoomed}`);

  // A phone's width.
  await page.setViewport({ width: 390, height: 844 });
  const wide = () => page.evaluate(() => document.documentElement.scrollWidth);
  const plain = await wide();
  await page.click('.thumb');
  const viewing = await page.evaluate(() => Math.max(document.documentElement.scrollWidth, document.getElementById('viewer').getBoundingClientRect().right));
  await page.keyboard.press('Escape');
  if (plain > 390 || viewing > 390) fail(`at 390 pixels the page is ${plain} wide, ${viewing} with the viewer open`);
  else console.log('ok at 390 pixels nothing scrolls sideways');
  await page.setViewport({ width: 1280, height: 900 });

  // Too large for the page: rooms as BMP at the largest scale.
  const largest = await page.$eval('#scale', (e) => e.options[e.options.length - 1].value);
  await setOptions(page, { levels: false, rooms: true, format: '', scale: largest });
  await page.evaluate(() => { document.body.dataset.state = 'again'; });
  await page.click('#draw');
  await page.waitForFunction(() => document.body.dataset.state !== 'again');
  const refused = (await messages(page)).join(' | ');
  if (!refused.includes('more than this page can hold: choose PNG')) fail(`a run too large: ${refused}`);
  else console.log(`ok a run too large is refused: ${refused}`);
  await accessible(page, 'a failure');

  // Cancel: PNG at the largest scale runs for seconds.
  await setOptions(page, { levels: true, rooms: true, format: '--png', scale: largest });
  await page.evaluate(() => { document.body.dataset.state = 'again'; });
  await page.click('#draw');
  await page.waitForFunction(() => / [1-9][0-9]* of [0-9]+ pictures/.test(document.getElementById('progress-text').textContent), { timeout: 60000 });
  const disabled = await page.$eval('#draw', (e) => e.disabled);
  const started = Date.now();
  await page.click('#cancel');
  await page.waitForFunction(() => document.body.dataset.state === 'failed', { timeout: 5000 });
  const took = Date.now() - started;
  const cancelled = (await messages(page)).join(' | ');
  if (!disabled || took > 1000 || !cancelled.includes('cancelled after')) fail(`cancel: Draw disabled ${disabled}, ${took} ms: ${cancelled}`);
  else console.log(`ok cancel in ${took} ms: ${cancelled}`);
  await page.close();

  // The dungeons to draw: Umbre alone gives its 8 levels and its rooms.
  const only = await openPage(browser, url);
  await setOptions(only, { levels: true, rooms: true, format: '--png', umbre: true });
  const onlyState = await upload(only, [disk, sheets.levels, sheets.rooms, sheets.mask]);
  const onlyShown = await only.evaluate(() => ({
    summary: document.getElementById('summary').textContent,
    jump: [...document.querySelectorAll('#jump a')].map((a) => a.textContent).join(' '),
  }));
  await only.close();
  if (onlyState !== 'done' || !/^8 level maps and [0-9]+ rooms/.test(onlyShown.summary) || !onlyShown.jump.startsWith('Umbre')) fail(`Umbre alone: ${onlyState}, ${JSON.stringify(onlyShown)}`);
  else console.log(`ok Umbre alone: ${onlyShown.summary}`);

  // Posters come first: the world's, then each dungeon's.
  const posters = await openPage(browser, url);
  await setOptions(posters, { levels: true, rooms: false, format: '--png', poster: true });
  const postersState = await upload(posters, [disk, sheets.levels]);
  const postersShown = await posters.evaluate(() => ({
    summary: document.getElementById('summary').textContent,
    first: [...document.querySelectorAll('#results figure')].slice(0, 2).map((f) => f.dataset.name).join(' '),
  }));
  await posters.close();
  if (postersState !== 'done' || !/^64 level maps and 9 posters, /.test(postersShown.summary) || postersShown.first !== 'vl.world.poster.png vl.Vespar.poster.png') fail(`posters: ${postersState}, ${JSON.stringify(postersShown)}`);
  else console.log(`ok posters first: ${postersShown.summary}`);

  // At the drop: a blank disk is no game data; with a game disk and no
  // sheet, the numbered sheets are offered and draw.
  const blank = path.join(workDir, 'blank.do');
  fs.writeFileSync(blank, Buffer.alloc(143360));
  const fresh = await openPage(browser, url);
  await setOptions(fresh, { levels: true, rooms: true, format: '--png' });
  await upload(fresh, [blank], false);
  const told = await fresh.$eval('#found tbody', (body) => body.textContent);
  if (!told.includes("not the game's data")) fail(`a blank disk: ${told}`);
  else console.log('ok a blank disk is not game data');
  await accessible(fresh, 'files listed');
  await fresh.click('#clear');
  await fresh.waitForFunction(() => document.body.dataset.state === 'idle');
  await upload(fresh, [disk], false);
  const offered = await fresh.$eval('#starter', (e) => !e.hidden);
  await fresh.evaluate(() => { document.body.dataset.state = 'again'; });
  await fresh.click('#starter-sheets');
  await fresh.waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state), { timeout: 60000 });
  const drawn = await fresh.$eval('#summary', (e) => e.textContent);
  const links = await fresh.$$eval('#starter-files a', (all) => all.map((a) => a.textContent));
  if (!offered || !drawn.startsWith('64 level maps and 176 rooms') || links.length !== 3) fail(`numbered sheets: offered ${offered}, ${drawn}, ${links}`);
  else console.log(`ok numbered sheets: ${links.join(', ')}: ${drawn}`);
  await fresh.close();

  const local = await browser.newPage();
  await local.goto(`file://${path.join(pageDir, 'index.html')}`, { waitUntil: 'load' });
  const served = await local.$eval('#served', (e) => !e.hidden && e.textContent);
  if (!served || !served.includes('http.server')) fail(`opened from a file the page says ${served}`);
  else console.log('ok opened from a file, the page says how to open it');
  await local.close();
}

const { server, url } = await serve(pageDir);
const browser = await puppeteer.launch(browserName === 'firefox'
  ? {
    browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr',
    headless: true,
    // Nothing but 127.0.0.1 is reachable: every other host goes to a closed port.
    extraPrefsFirefox: { 'network.proxy.type': 1, 'network.proxy.http': '127.0.0.1', 'network.proxy.http_port': 9, 'network.proxy.ssl': '127.0.0.1', 'network.proxy.ssl_port': 9, 'network.proxy.no_proxies_on': '127.0.0.1' },
  }
  : {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
  });
console.log(`browser: ${await browser.version()}`);
try {
  fs.mkdirSync(workDir, { recursive: true });
  await outputsEqualNative(browser, url);
  await badInputsLeaveThePageUsable(browser, url);
  await oddNamesAreNames(browser, url);
  await twoRoomRuns(browser, url);
  await usableByAPerson(browser, url);
} catch (error) {
  fail(`the test stopped: ${error.stack}`);
} finally {
  await browser.close();
  server.kill();
}
console.log(failures.length ? `${failures.length} failures` : 'all page checks passed');
process.exit(failures.length ? 1 : 0);
