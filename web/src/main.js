// The page: takes the dropped files to the worker, shows what they are and
// the options, builds the programs' command lines from the options, and shows
// and zips the files the programs wrote. What a file is, which port and order a
// disk has, how pictures are grouped: all of it is the programs' own answer.
const outputName = 'valorn-maps';
const $ = (selector) => document.querySelector(selector);

const page = {
  files: new Map(), // name -> ArrayBuffer, as dropped
  found: [], // what the programs say each file is
  worker: null,
  requests: new Map(),
  zipWaiters: new Map(), // request id → what takes that run's zip
  nextId: 1,
  urls: [],
};

function setState(state) {
  document.body.dataset.state = state;
}

function say(lines, kind = 'info') {
  const box = $('#messages');
  for (const line of lines) {
    const item = document.createElement('div');
    item.className = kind;
    item.textContent = line;
    box.append(item);
  }
}

// ---- the worker ----------------------------------------------------------

function startWorker() {
  if (page.worker) page.worker.terminate();
  dropZipWaiters();
  for (const { reject } of page.requests.values()) reject(new Error('the drawing engine was restarted'));
  page.requests.clear();
  const worker = new Worker('worker.js');
  worker.onmessage = ({ data }) => {
    if (data.progress) return showProgress(data.progress);
    if ('zip' in data) {
      // Only the zip of the run whose files are shown is taken.
      const waiter = page.zipWaiters.get(data.id);
      if (!waiter) return undefined;
      page.zipWaiters.delete(data.id);
      if (data.error) say([`error: ${data.error}`], 'error');
      waiter(data.zip);
      return undefined;
    }
    const request = page.requests.get(data.id);
    if (!request) return;
    page.requests.delete(data.id);
    if (data.error) request.reject(Object.assign(new Error(data.error), { fatal: data.fatal }));
    else request.resolve(data.answer);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    dropZipWaiters();
    const failed = [...page.requests.values()];
    page.requests.clear();
    for (const { reject } of failed) reject(Object.assign(new Error(event.message || 'the drawing engine stopped'), { fatal: true }));
  };
  page.worker = worker;
}

// A run's zip follows its answer as a second message with the same id:
// zipped, when given, receives it (null when there is none).
function ask(type, data = {}, zipped = null) {
  const id = page.nextId++;
  if (zipped) page.zipWaiters.set(id, zipped);
  return new Promise((resolve, reject) => {
    page.requests.set(id, { resolve, reject });
    page.worker.postMessage({ id, type, ...data });
  });
}

// A request whose failure leaves the engine unusable gets a fresh worker that
// is given the files again.
// Every zip still awaited is given up (the worker that would make it is gone).
function dropZipWaiters() {
  const waiting = [...page.zipWaiters.values()];
  page.zipWaiters.clear();
  for (const waiter of waiting) waiter(null);
}

async function askSafely(type, data, zipped = null) {
  try {
    return await ask(type, data, zipped);
  } catch (error) {
    if (!error.fatal) {
      say([`error: ${error.message}`], 'error');
    } else {
      // Emscripten's abort text asks for a debug build; the user needs to know
      // what happened and that the page goes on.
      const reason = error.message.replace(/\s*Build with -s ASSERTIONS=1.*$/, '');
      say([`error: the drawing engine stopped (${reason}): the files may need more memory than a browser page has`,
        'the drawing engine was started again; the files are kept'], 'error');
      startWorker();
      try {
        await ask('files', { files: inputList() });
      } catch (again) {
        say([`error: ${again.message}`], 'error');
        startWorker();
      }
    }
    return null;
  }
}

function inputList() {
  return [...page.files].map(([name, bytes]) => ({ name, bytes }));
}

// ---- inputs --------------------------------------------------------------

async function addFiles(list) {
  for (const file of list) page.files.set(file.name, await file.arrayBuffer());
  await identify();
  if (ready()) await draw();
}

async function identify() {
  setState('reading');
  const answer = await askSafely('files', { files: inputList() });
  page.found = answer ? answer.found : [];
  showFound();
  setState(answer ? 'idle' : 'failed');
}

const roleNames = { levels: 'level sheet', rooms: 'room sheet', mask: 'mask', data: 'game data', '': 'not used' };

function describe(found) {
  if (found.kind === 'picture') {
    return `${found.format} picture, ${found.width} × ${found.height}, ${found.bits}-bit${found.alpha ? ' with alpha' : ''}`;
  }
  if (found.kind === 'disk' || found.kind === 'pc-file') {
    return found.what + (found.order ? `, ${found.order} order` : '');
  }
  return found.lines.join(' ');
}

function showFound() {
  const body = $('#found tbody');
  body.replaceChildren();
  for (const found of page.found) {
    const role = found.use;
    const row = body.insertRow();
    row.dataset.name = found.name;
    row.insertCell().textContent = found.name;
    row.insertCell().textContent = describe(found);
    const choice = document.createElement('select');
    const roles = found.kind === 'picture' ? ['levels', 'rooms', 'mask', ''] : found.kind === 'unknown' ? [''] : ['data', ''];
    for (const value of roles) choice.add(new Option(roleNames[value], value, false, value === role));
    choice.onchange = () => {
      found.use = choice.value;
      showSource();
    };
    row.insertCell().append(choice);
    if (found.kind === 'unknown') say(found.lines, 'error');
  }
  $('#found').hidden = page.found.length === 0;
  showSource();
}

// The game data in use: a disk, or the PC/AT files.
function source() {
  const disk = page.found.find((f) => f.use === 'data' && f.kind === 'disk');
  if (disk) return disk;
  const pc = page.found.filter((f) => f.use === 'data' && f.kind === 'pc-file');
  return pc.length ? { kind: 'pc-file', port: 'pc', what: `${pc.length} of the eight PC/AT dungeon files` } : null;
}

function showSource() {
  const data = source();
  $('#source').textContent = data
    ? `Game data: ${data.what}${data.order ? `, ${data.order} order` : ''}.`
    : 'No game data yet: drop a disk image or the eight PC/AT dungeon files.';
  const port = $('#port');
  port.options[0].text = data ? `as found (${portNames[data.port]})` : 'as found';
}

const portNames = { pc: 'PC/AT', a2: 'Apple II', pc98: 'PC-9801', x68k: 'X68000' };

function pictureFor(role) {
  const found = page.found.find((f) => f.use === role);
  return found ? found.name : null;
}

function ready() {
  return source() && ((want('levels') && pictureFor('levels')) || (want('rooms') && pictureFor('rooms')));
}

// ---- options to command lines --------------------------------------------

function want(id) {
  return $(`#${id}`).checked;
}

function value(id) {
  return $(`#${id}`).value;
}

// A dropped file's name as an argument: a name starting with '-' would be
// read as an option, so it is given as a path in the current folder.
function fileArg(name) {
  return name.startsWith('-') ? `./${name}` : name;
}

function commonArgs() {
  const args = [];
  const data = source();
  const port = value('port');
  if (port) args.push(`--${port}`);
  // The PC/AT files are read from the folder they were put in (names in any letter case).
  if (data) args.push('--disk', data.kind === 'disk' ? fileArg(data.name) : '.');
  if (value('order')) args.push(`--${value('order')}`);
  if (value('format')) args.push(value('format'));
  if (want('tiled')) args.push('--tiled');
  if (value('scale') !== '1') args.push('--scale', value('scale'));
  args.push('-o', outputName);
  return args;
}

// The marker options of vlchamber: the cells a trick's trigger sits on and
// the cells it changes, each with its styles and colour.
const markerSlots = {
  'switch-tile': { label: 'trigger cells', colour: '#ffff00' },
  'change-tile': { label: 'changed cells', colour: '#ff00ff' },
};
const markerStyles = { border: 'border', mesh: 'mesh', bg: 'background', 'bg-mesh': 'background mesh' };

function showMarkerOptions() {
  for (const box of document.querySelectorAll('.markers')) {
    const slot = box.dataset.slot;
    const title = document.createElement('span');
    title.textContent = markerSlots[slot].label;
    box.append(title);
    const choice = (input, text) => {
      const label = document.createElement('label');
      label.append(input, ` ${text}`);
      box.append(label);
    };
    for (const [style, text] of Object.entries(markerStyles)) {
      const input = document.createElement('input');
      input.type = 'checkbox';
      input.id = `${slot}-${style}`;
      choice(input, text);
    }
    const colour = document.createElement('input');
    colour.type = 'color';
    colour.id = `${slot}-color`;
    colour.value = markerSlots[slot].colour;
    choice(colour, 'colour');
  }
}

function roomArgs() {
  const args = [];
  for (const flag of ['enemy', 'trick', 'mimic', 'half-tone']) if (want(flag)) args.push(`--${flag}`);
  if (value('object')) args.push(value('object'));
  if (value('direction')) args.push(value('direction'));
  // Values go as typed: the program says what it cannot take.
  if (value('shape-w').trim() || value('shape-h').trim()) args.push('--shape-size', value('shape-w').trim(), value('shape-h').trim());
  if (value('party-order').trim()) args.push('--order', value('party-order').trim());
  for (const [slot, { colour: standard }] of Object.entries(markerSlots)) {
    for (const style of Object.keys(markerStyles)) if (want(`${slot}-${style}`)) args.push(`--${slot}-${style}`);
    const colour = value(`${slot}-color`);
    if (colour !== standard) {
      const rgb = [1, 3, 5].map((at) => String(parseInt(colour.slice(at, at + 2), 16)));
      args.push(`--${slot}-color`, ...rgb);
    }
  }
  return args;
}

// The runs the options ask for; a program whose sheet is missing is left out
// with a line saying so.
function runs() {
  const list = [];
  const missing = [];
  if (want('levels')) {
    const sheet = pictureFor('levels');
    if (sheet) list.push({ program: 'vlatlas', args: [...commonArgs(), fileArg(sheet)] });
    else missing.push('levels: no level sheet (a picture of 16 × 20 cells) yet');
  }
  if (want('rooms')) {
    const sheet = pictureFor('rooms');
    const mask = pictureFor('mask');
    if (sheet) list.push({ program: 'vlchamber', args: [...commonArgs(), ...roomArgs(), fileArg(sheet), ...(mask ? [fileArg(mask)] : [])] });
    else missing.push('rooms: no room sheet (a picture of 16 × 16 cells) yet');
  }
  return { list, missing };
}

// ---- runs and results ----------------------------------------------------

function showProgress({ done, total, program }) {
  const bar = $('#progress');
  bar.max = total;
  bar.value = done;
  $('#progress-text').textContent = `${program}…`;
}

async function draw() {
  const { list, missing } = runs();
  $('#messages').replaceChildren();
  say(missing, 'info');
  if (list.length === 0) return;
  setState('running');
  $('#progress').hidden = false;
  // Marks for the page's figures (bench/web.mjs): the engine's part, then the page's.
  performance.mark('vl-run');
  // The zip comes as a second answer of the same request.
  let zipWaiter = null;
  const zipped = new Promise((resolve) => {
    zipWaiter = resolve;
  });
  const answer = await askSafely('run', { runs: list }, zipWaiter);
  performance.mark('vl-answered');
  $('#progress').hidden = true;
  $('#progress-text').textContent = '';
  if (!answer) {
    clearResults();
    setState('failed');
    return;
  }
  for (const run of answer.results) {
    const command = run.program === 'vlgallery' ? 'vlgallery' : `${run.program} ${list.find((r) => r.program === run.program).args.join(' ')}`;
    say([`$ ${command}`], 'command');
    say(run.lines, run.status === 0 ? 'info' : 'error');
  }
  document.body.dataset.heap = answer.heap;
  await showResults(answer.files, answer.order, zipped);
  performance.mark('vl-shown');
  setState(answer.results.every((run) => run.status === 0) ? 'done' : 'failed');
}

function clearResults() {
  for (const url of page.urls) URL.revokeObjectURL(url);
  page.urls = [];
  $('#results').replaceChildren();
  const all = $('#download-all');
  all.hidden = true;
  all.removeAttribute('href');
}

const types = { png: 'image/png', bmp: 'image/bmp', html: 'text/html', tmx: 'application/xml', tsx: 'application/xml' };

function typeOf(name) {
  return types[name.split('.').pop().toLowerCase()] || 'application/octet-stream';
}

function blobUrl(blob) {
  const url = URL.createObjectURL(blob);
  page.urls.push(url);
  return url;
}

// Thumbnails get their picture when they come into view.
const lazy = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    const img = entry.target;
    img.src = img.dataset.src;
    lazy.unobserve(img);
  }
}, { rootMargin: '400px' });

function pictureElement(picture, url) {
  const figure = document.createElement('figure');
  figure.dataset.name = picture.name;
  figure.dataset.url = url;
  const img = document.createElement('img');
  img.alt = picture.name;
  img.dataset.src = url;
  if (picture.width) {
    img.width = picture.width * picture.scale;
    img.height = picture.height * picture.scale;
  }
  img.onclick = () => openViewer(picture, url);
  lazy.observe(img);
  const caption = document.createElement('figcaption');
  const link = document.createElement('a');
  link.href = url;
  link.download = picture.name;
  link.textContent = picture.name;
  caption.append(link);
  if (!picture.width) caption.append(' (damaged)');
  figure.append(img, caption);
  return figure;
}

function fileElement(name, url) {
  const item = document.createElement('li');
  item.dataset.name = name;
  item.dataset.url = url;
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.textContent = name;
  item.append(link);
  return item;
}

async function showResults(files, order, zipped) {
  clearResults();
  const urls = new Map(files.map((file) => [file.name, blobUrl(new Blob([file.bytes], { type: typeOf(file.name) }))]));
  const results = $('#results');
  const shown = new Set();
  for (const dungeon of order.dungeons || []) {
    const section = document.createElement('section');
    const title = document.createElement('h2');
    title.textContent = dungeon.name;
    section.append(title);
    const groups = [];
    if (dungeon.levels.length) groups.push({ label: 'Levels', pictures: dungeon.levels });
    for (const room of dungeon.rooms) groups.push({ label: `Room ${room.room}`, pictures: room.pictures });
    for (const group of groups) {
      const block = document.createElement('div');
      block.className = 'group';
      const label = document.createElement('h3');
      label.textContent = group.label;
      block.append(label);
      for (const picture of group.pictures) {
        block.append(pictureElement(picture, urls.get(picture.name)));
        shown.add(picture.name);
      }
      section.append(block);
    }
    results.append(section);
  }
  const rest = files.filter((file) => !shown.has(file.name));
  if (rest.length) {
    const section = document.createElement('section');
    const title = document.createElement('h2');
    title.textContent = 'Other files';
    const list = document.createElement('ul');
    for (const file of rest) list.append(fileElement(file.name, urls.get(file.name)));
    section.append(title, list);
    results.append(section);
  }
  // The worker zips the same files meanwhile.
  const zip = await zipped;
  if (zip) {
    const all = $('#download-all');
    all.href = blobUrl(zip);
    all.download = `${outputName}.zip`;
    all.hidden = false;
  }
}

function openViewer(picture, url) {
  const viewer = $('#viewer');
  const img = viewer.querySelector('img');
  img.src = url;
  img.alt = picture.name;
  const link = viewer.querySelector('a');
  link.href = url;
  link.download = picture.name;
  link.textContent = `Download ${picture.name}`;
  viewer.showModal();
}

// ---- wiring --------------------------------------------------------------

function start() {
  showMarkerOptions();
  startWorker();
  setState('idle');
  $('#files').addEventListener('change', (event) => {
    addFiles([...event.target.files]);
    event.target.value = '';
  });
  $('#clear').addEventListener('click', () => {
    page.files.clear();
    clearResults();
    $('#messages').replaceChildren();
    identify();
  });
  $('#draw').addEventListener('click', () => draw());
  $('#viewer').addEventListener('click', (event) => {
    if (event.target.id === 'viewer' || event.target.dataset.close !== undefined) $('#viewer').close();
  });
  // The whole page is the drop zone.
  let depth = 0;
  document.addEventListener('dragenter', (event) => {
    event.preventDefault();
    depth += 1;
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => {
    depth = Math.max(0, depth - 1);
    if (depth === 0) document.body.classList.remove('dropping');
  });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    depth = 0;
    document.body.classList.remove('dropping');
    addFiles([...event.dataTransfer.files]);
  });
}

start();
