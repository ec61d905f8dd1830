// The page: takes the dropped files to the worker, shows what they are and
// the options, builds the programs' command lines from the options, and shows
// and zips the files the programs wrote. What a file is, which port and order a
// disk has, how pictures are grouped, which options, ports, formats and sheets
// there are: all of it is the programs' own answer (the engine's description).
const $ = (selector) => document.querySelector(selector);

const page = {
  engine: null, // the engine's description: options, ports, orders, formats, sheets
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

function roleName(role) {
  if (role === 'data') return 'game data';
  const sheet = page.engine.sheets.find((s) => s.role === role);
  return sheet ? sheet.name : 'not used';
}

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
    const roles = found.kind === 'picture' ? [...page.engine.sheets.map((s) => s.role), ''] : found.kind === 'unknown' ? [''] : ['data', ''];
    for (const value of roles) choice.add(new Option(roleName(value), value, false, value === role));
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
  const found = data && page.engine.ports.find((p) => p.id === data.port);
  port.options[0].text = found ? `as found (${found.name})` : 'as found';
}

function pictureFor(role) {
  const found = page.found.find((f) => f.use === role);
  return found ? found.name : null;
}

function ready() {
  return source() && ((want('levels') && pictureFor('levels')) || (want('rooms') && pictureFor('rooms')));
}

// ---- the form, from the engine's description -----------------------------

function want(id) {
  return $(`#${id}`).checked;
}

function value(id) {
  return $(`#${id}`).value;
}

// An element id from an option's or a group's name: "--switch-tile-border" is
// "switch-tile-border", "party at" is "party-at".
function idOf(name) {
  return name.replace(/^-+/, '').replace(/[^A-Za-z0-9-]+/g, '-');
}

function optionsOf(program) {
  return page.engine.programs.find((p) => p.name === program).options;
}

function sheetText(role) {
  const sheet = page.engine.sheets.find((s) => s.role === role);
  return `${sheet.name} (${sheet.columns} × ${sheet.rows} cells)`;
}

function labelled(text, ...inputs) {
  const label = document.createElement('label');
  label.append(...inputs, text);
  return label;
}

function selectOf(id, choices, chosen = '') {
  const select = document.createElement('select');
  select.id = id;
  for (const [choice, text] of choices) select.add(new Option(text, choice, false, choice === chosen));
  return select;
}

// "255 255 0" as "#ffff00", and back as three decimal numbers.
const hexOf = (rgb) => `#${rgb.split(' ').map((n) => Number(n).toString(16).padStart(2, '0')).join('')}`;
const rgbOf = (hex) => [1, 3, 5].map((at) => String(parseInt(hex.slice(at, at + 2), 16)));

// The control of one option of a group that is not exclusive: a checkbox for
// an option without values, a choice for one number of a short range, a
// colour for three numbers 0 to 255, text boxes for other values (given as
// typed: the program says what it cannot take).
function controlOf(option) {
  const id = idOf(option.name);
  if (option.kind === 'none') {
    const box = Object.assign(document.createElement('input'), { type: 'checkbox', id });
    return labelled(` ${option.help}`, box);
  }
  if (option.kind === 'number' && option.count === 1 && option.max - option.min < 64) {
    const choices = [];
    for (let n = option.min; n <= option.max; n += 1) choices.push([String(n), String(n)]);
    const label = labelled('', selectOf(id, choices, option.default));
    label.prepend(`${idOf(option.name)} `);
    label.title = option.help;
    return label;
  }
  if (option.kind === 'number' && option.count === 3 && option.max === 255) {
    const colour = Object.assign(document.createElement('input'), { type: 'color', id, value: hexOf(option.default) });
    return labelled(` ${option.help}`, colour);
  }
  // Each box shows the value the option stands for, else its name in the usage ("W", "H").
  const names = option.usage.split(' ').slice(1);
  const boxes = [];
  for (let i = 0; i < option.count; i += 1) {
    const placeholder = option.default ?? names[i] ?? '';
    boxes.push(Object.assign(document.createElement('input'), {
      type: 'text', id: option.count > 1 ? `${id}-${i + 1}` : id, size: Math.max(3, placeholder.length), placeholder,
    }));
  }
  return labelled(` ${option.help}`, ...boxes);
}

// The groups of a program's options that a form offers, in order of first use.
function groupsOf(options) {
  const groups = new Map();
  for (const option of options) {
    if (!option.group) continue;
    if (!groups.has(option.group)) groups.set(option.group, []);
    groups.get(option.group).push(option);
  }
  return groups;
}

// Each group in its fieldset: the options both programs take in the one
// without a program, the others in their program's.
function buildForm() {
  const { engine } = page;
  for (const port of engine.ports) $('#port').add(new Option(port.name, port.option));
  for (const order of engine.orders) $('#sector-order').add(new Option(order.name, order.option));
  const written = engine.formats.filter((f) => f.writes);
  // Browsers show PNG themselves: the page writes it unless told otherwise.
  const preferred = written.find((f) => f.media_type === 'image/png') || written.find((f) => f.default);
  for (const format of written) $('#format').add(new Option(format.name, format.option ?? '', false, format === preferred));
  for (const span of document.querySelectorAll('[data-sheet]')) span.textContent = sheetText(span.dataset.sheet);
  const programs = ['vlatlas', 'vlchamber'];
  const shared = (name) => programs.every((program) => optionsOf(program).some((o) => o.name === name));
  for (const program of ['', ...programs]) {
    const fieldset = document.querySelector(`fieldset[data-program="${program}"]`);
    const options = program ? optionsOf(program).filter((o) => !shared(o.name)) : optionsOf(programs[0]).filter((o) => shared(o.name));
    for (const [group, members] of groupsOf(options)) {
      const box = document.createElement('div');
      box.className = 'options';
      if (members[0].exclusive) {
        const choices = [['', 'none'], ...members.map((o) => [o.name, o.help])];
        box.append(labelled('', document.createTextNode(`${group} `), selectOf(idOf(group), choices)));
      } else {
        if (group !== 'files' && group !== 'draw') box.append(Object.assign(document.createElement('span'), { textContent: group }));
        for (const option of members) box.append(controlOf(option));
      }
      fieldset.append(box);
    }
  }
}

// A dropped file's name as an argument: a name starting with '-' would be
// read as an option, so it is given as a path in the current folder.
function fileArg(name) {
  return name.startsWith('-') ? `./${name}` : name;
}

// The arguments the form gives a program for its options with a group.
function formArgs(program) {
  const args = [];
  for (const [group, members] of groupsOf(optionsOf(program))) {
    if (members[0].exclusive) {
      if (value(idOf(group))) args.push(value(idOf(group)));
      continue;
    }
    for (const option of members) {
      const id = idOf(option.name);
      if (option.kind === 'none') {
        if (want(id)) args.push(option.name);
      } else if ($(`#${id}`)?.type === 'color') {
        if (value(id) !== hexOf(option.default)) args.push(option.name, ...rgbOf(value(id)));
      } else if ($(`#${id}`)?.tagName === 'SELECT') {
        if (value(id) !== option.default) args.push(option.name, value(id));
      } else {
        const ids = option.count > 1 ? Array.from({ length: option.count }, (_, i) => `${id}-${i + 1}`) : [id];
        const typed = ids.map((each) => value(each).trim());
        if (typed.some((text) => text)) args.push(option.name, ...typed);
      }
    }
  }
  return args;
}

function commonArgs() {
  const args = [];
  const data = source();
  if (value('port')) args.push(value('port'));
  // The PC/AT files are read from the folder they were put in (names in any letter case).
  if (data) args.push('--disk', data.kind === 'disk' ? fileArg(data.name) : '.');
  if (value('sector-order')) args.push(value('sector-order'));
  if (value('format')) args.push(value('format'));
  return args;
}

function programArgs(program) {
  return [...commonArgs(), ...formArgs(program), '-o', page.engine.output_folder];
}

// The runs the options ask for; a program whose sheet is missing is left out
// with a line saying so.
function runs() {
  const list = [];
  const missing = [];
  if (want('levels')) {
    const sheet = pictureFor('levels');
    if (sheet) list.push({ program: 'vlatlas', args: [...programArgs('vlatlas'), fileArg(sheet)] });
    else missing.push(`levels: no ${sheetText('levels')} yet`);
  }
  if (want('rooms')) {
    const sheet = pictureFor('rooms');
    const mask = pictureFor('mask');
    if (sheet) list.push({ program: 'vlchamber', args: [...programArgs('vlchamber'), fileArg(sheet), ...(mask ? [fileArg(mask)] : [])] });
    else missing.push(`rooms: no ${sheetText('rooms')} yet`);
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
    // A hint (standard error) explains the line before it.
    for (const line of run.lines) say([line.text], line.stream === 'err' ? 'hint' : run.status === 0 ? 'info' : 'error');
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

// The media types of the pictures come from the formats; the gallery page and
// the Tiled files are the page's own.
const otherTypes = { '.html': 'text/html', '.tmx': 'application/xml', '.tsx': 'application/xml' };

function typeOf(name) {
  const extension = name.slice(name.lastIndexOf('.')).toLowerCase();
  const format = page.engine.formats.find((f) => f.extensions.includes(extension));
  return format ? format.media_type : otherTypes[extension] || 'application/octet-stream';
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
    all.download = `${page.engine.output_folder}.zip`;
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

async function start() {
  startWorker();
  page.engine = await ask('describe');
  buildForm();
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
