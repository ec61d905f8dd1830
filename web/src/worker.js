// The worker that holds the programs' WebAssembly module. It keeps the
// dropped files in the module's in-memory file system, asks the module what
// each is, runs the programs and hands back every file they wrote. All rules
// are the module's; this script only moves files, arguments and lines.

/* global createVlweb */
import { downloadZip } from 'client-zip';

importScripts('vlweb.js');

const inputs = '/in';

// The programs hand their lines back with each answer; anything else the
// module prints (an abort's reason) goes to the console.
// The run going on, for the count of its pictures: what the page shows while
// the module runs (the page gets each count as a message at once).
const current = { id: 0, program: '', run: 0, runs: 0, shownAt: 0 };
const ready = createVlweb({
  print: (line) => console.log(line),
  printErr: (line) => console.warn(line),
  onPicture: (written, total) => {
    const now = performance.now();
    if (written !== total && now - current.shownAt < 50) return;
    current.shownAt = now;
    const { id, program, run, runs } = current;
    postMessage({ id, progress: { program, written, total, run, runs } });
  },
});

// The engine's description: the options, ports, formats and sheets the page
// offers, and the output folder, whose name is the gallery page's title, as
// it is when vlgallery runs in a folder of that name.
const described = ready.then((vl) => JSON.parse(vl.ccall('vl_describe', 'string', [], [])));

function removeTree(FS, path) {
  if (!FS.analyzePath(path).exists) return;
  if (!FS.isDir(FS.stat(path).mode)) {
    FS.unlink(path);
    return;
  }
  for (const entry of FS.readdir(path)) {
    if (entry === '.' || entry === '..') continue;
    const child = `${path}/${entry}`;
    if (FS.isDir(FS.stat(child).mode)) removeTree(FS, child);
    else FS.unlink(child);
  }
  FS.rmdir(path);
}

// The media types of the pictures come from the formats; the gallery page and
// the Tiled files are the page's own.
const otherTypes = { '.html': 'text/html', '.tmx': 'application/xml', '.tsx': 'application/xml' };

async function typeOf(name) {
  const extension = name.slice(name.lastIndexOf('.')).toLowerCase();
  const format = (await described).formats.find((f) => f.extensions.includes(extension));
  return format ? format.media_type : otherTypes[extension] || 'application/octet-stream';
}

// The files of a folder of the module's file system, in name order, as blobs
// of their media types: made here, the copies hold up no page.
async function folderBlobs(FS, folder) {
  const files = [];
  for (const name of FS.readdir(folder).sort()) {
    const path = `${folder}/${name}`;
    if (name === '.' || name === '..' || !FS.isFile(FS.stat(path).mode)) continue;
    files.push({ name, blob: new Blob([FS.readFile(path)], { type: await typeOf(name) }) });
  }
  return files;
}

// Every entry of the zip gets one fixed date, so that the same files give the same zip.
const zipDate = new Date(Date.UTC(2000, 0, 1));

// The zip of a run's files, answered under the run's request id.
async function zipOf(id, entries) {
  let zip = null;
  try {
    if (entries.length) zip = await downloadZip(entries).blob();
  } catch (error) {
    postMessage({ id, zip: null, error: `the zip: ${error.message}` });
    return;
  }
  postMessage({ id, zip });
}

// Runs a program of the module with these arguments; any byte but NUL may be
// in an argument, which crosses to the module as it is. Its status and lines:
// {status, lines: [{stream, text}]}.
function runProgram(vl, program, args) {
  for (const arg of args) vl.ccall('vl_push', null, ['string'], [arg]);
  return JSON.parse(vl.ccall('vl_run', 'string', ['string'], [program]));
}

// Why a dropped file cannot be taken, or null: a second file of one name
// would replace the first, and a file with the output folder's name would be
// emptied with it before each run.
function refusal(name, seen, outputName) {
  if (seen.has(name)) return `'${name}' was dropped twice: the first file of that name is used`;
  if (name === outputName) return `'${name}' has the name of the output folder: rename it to use it`;
  return null;
}

const handlers = {
  // The engine's description (engine_description).
  async describe() {
    return described;
  },

  // {png}: vlsheet's numbered sheets, as BMP or PNG files [{name, bytes}].
  async sheets({ png }) {
    const vl = await ready;
    const { FS } = vl;
    const folder = '/sheets';
    FS.chdir('/');
    removeTree(FS, folder);
    const { status, lines } = runProgram(vl, 'vlsheet', ['-o', folder, ...(png ? ['--png'] : [])]);
    if (status !== 0) throw new Error(lines.map((line) => line.text).join(' '));
    const files = await folderBlobs(FS, folder);
    removeTree(FS, folder);
    return { files };
  },

  // {files: [{name, bytes}]}: replaces the inputs and says what each is.
  async files({ files }) {
    const vl = await ready;
    const { output_folder: outputName } = await described;
    const { FS } = vl;
    FS.chdir('/');
    removeTree(FS, inputs);
    FS.mkdir(inputs);
    FS.chdir(inputs);
    const seen = new Set();
    const taken = [];
    const refused = new Map();
    for (const file of files) {
      const why = refusal(file.name, seen, outputName);
      if (why) {
        refused.set(file, why);
        continue;
      }
      seen.add(file.name);
      taken.push(file);
      FS.writeFile(`${inputs}/${file.name}`, new Uint8Array(file.bytes));
      vl.ccall('vl_push', null, ['string'], [file.name]);
    }
    const answers = JSON.parse(vl.ccall('vl_identify_files', 'string', [], []));
    return {
      found: files.map((file) => (refused.has(file)
        ? { name: file.name, kind: 'unknown', lines: [refused.get(file)], use: '' }
        : { name: file.name, ...answers[taken.indexOf(file)] })),
    };
  },

  // {runs: [{program, args}]}: runs each program into the output folder, then
  // vlgallery there; the lines, each run's status, the files and their order.
  async run({ id, runs }) {
    const vl = await ready;
    const { output_folder: outputName } = await described;
    const output = `${inputs}/${outputName}`;
    const { FS } = vl;
    FS.chdir(inputs);
    removeTree(FS, output);
    const results = [];
    for (const [index, run] of runs.entries()) {
      Object.assign(current, { id, program: run.program, run: index + 1, runs: runs.length, shownAt: 0 });
      postMessage({ id, progress: { ...current, written: 0, total: 0 } });
      const { status, lines } = runProgram(vl, run.program, run.args);
      results.push({ program: run.program, status, lines });
    }
    postMessage({ id, progress: { program: 'vlgallery', written: 0, total: 0, run: runs.length, runs: runs.length } });
    let files = [];
    let order = { dungeons: [], others: [] };
    if (FS.analyzePath(output).exists) {
      FS.chdir(output);
      // One run writes the gallery page and gives the grouping it shows.
      const { status, lines, ...grouping } = JSON.parse(vl.ccall('vl_gallery', 'string', [], []));
      results.push({ program: 'vlgallery', status, lines });
      if (status === 0) order = grouping;
      FS.chdir(inputs);
      files = await folderBlobs(FS, output);
    }
    // The module's memory, for the page's figures (bench/web.mjs).
    const heap = vl.HEAP8 ? vl.HEAP8.length : 0;
    // The zip follows the answer: the page shows the files while it is made,
    // from the same blobs (each file is read once).
    const zipInputs = files.map((file) => ({ name: `${outputName}/${file.name}`, input: file.blob, lastModified: zipDate }));
    return { results, files, order, heap, after: () => zipOf(id, zipInputs) };
  },
};

onmessage = async ({ data }) => {
  try {
    const answer = await handlers[data.type](data);
    const { transfer = [], after } = answer;
    delete answer.transfer;
    delete answer.after;
    postMessage({ id: data.id, answer }, transfer);
    if (after) await after();
  } catch (error) {
    // An abort (out of memory, a broken invariant) leaves the module unusable:
    // the page takes a fresh worker.
    postMessage({ id: data.id, error: String(error && error.message ? error.message : error), fatal: true });
  }
};
