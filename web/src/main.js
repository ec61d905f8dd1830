// The page: takes the dropped files to the worker, shows what they are and
// the options, builds the programs' command lines from the options, and shows
// and zips the files the programs wrote. What a file is, which port and order a
// disk has, how pictures are grouped, which options, ports, formats and sheets
// there are: all of it is the programs' own answer (the engine's description).
const $ = (selector) => document.querySelector(selector);

// Opened from a file the page cannot start its engine: the line that says how
// to open it stays; served, it goes at once.
if (location.protocol !== 'file:') $('#served').hidden = true;

const page = {
  engine: null, // the engine's description: options, ports, orders, formats, sheets
  files: new Map(), // name -> ArrayBuffer, as dropped
  found: [], // what the programs say each file is
  worker: null,
  requests: new Map(),
  zipWaiters: new Map(), // request id → what takes that run's zip
  nextId: 1,
  urls: [],
  run: null, // the run going on: {id, done, total, cancelled}
  roomRuns: 1, // room runs offered so far (the form's fieldsets of vlchamber)
  shown: [], // the pictures shown, in order, for the viewer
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
    if (data.progress) return showProgress(data.id, data.progress);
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

// A request the user cancelled (cancelled() is true) ends with null, silently.
async function askSafely(type, data, zipped = null, cancelled = () => false) {
  try {
    return await ask(type, data, zipped);
  } catch (error) {
    if (cancelled()) return null;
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
    const what = found.what + (found.order ? `, ${found.order} order` : '');
    // A disk without the game's data says so in vlinfo's words.
    if (found.usable === false) return `${what}: not the game's data (${found.info.join('; ')})`;
    return what;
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
    choice.setAttribute('aria-label', `Use of ${found.name}`);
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
  // With game data and no sheet, the numbered sheets are offered.
  $('#starter').hidden = !source() || page.engine.sheets.some((sheet) => pictureFor(sheet.role));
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
function controlOf(option, suffix = '') {
  const id = idOf(option.name) + suffix;
  // The group's name and the option's help: "switch tile: border".
  const name = `${option.group}: ${option.help}`;
  if (option.kind === 'none') {
    const box = Object.assign(document.createElement('input'), { type: 'checkbox', id });
    box.setAttribute('aria-label', name);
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
    colour.setAttribute('aria-label', `${name} colour`);
    return labelled(` ${option.help}`, colour);
  }
  // Each box shows the value the option stands for, else its name in the usage ("W", "H").
  const names = option.usage.split(' ').slice(1);
  const boxes = [];
  for (let i = 0; i < option.count; i += 1) {
    const placeholder = option.default ?? names[i] ?? '';
    const box = Object.assign(document.createElement('input'), {
      type: 'text', id: option.count > 1 ? `${id}-${i + 1}` : id, size: Math.max(3, placeholder.length), placeholder,
    });
    box.setAttribute('aria-label', option.count > 1 ? `${name} ${names[i] ?? i + 1}` : name);
    boxes.push(box);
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

// The options both drawing programs take (the files' options) are offered once.
function sharedOption(name) {
  return ['vlatlas', 'vlchamber'].every((program) => optionsOf(program).some((o) => o.name === name));
}

// The controls of options into fieldset, each group in a box; suffix tells
// the controls of a second run's fieldset from the first's ("-run2").
function fillOptions(fieldset, options, suffix = '') {
  for (const [group, members] of groupsOf(options)) {
    const box = document.createElement('div');
    box.className = 'options';
    if (members[0].exclusive) {
      const choices = [['', 'none'], ...members.map((o) => [o.name, o.help])];
      box.append(labelled('', document.createTextNode(`${group} `), selectOf(idOf(group) + suffix, choices)));
    } else {
      if (group !== 'files' && group !== 'draw') box.append(Object.assign(document.createElement('span'), { textContent: group }));
      for (const option of members) box.append(controlOf(option, suffix));
    }
    fieldset.append(box);
  }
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
  for (const program of ['vlatlas', 'vlchamber']) {
    const fieldset = document.querySelector(`fieldset[data-program="${program}"]`);
    fillOptions(fieldset, optionsOf(program).filter((o) => !sharedOption(o.name)));
  }
  fillOptions(document.querySelector('fieldset[data-program=""]'), optionsOf('vlatlas').filter((o) => sharedOption(o.name)));
}

// One more run of vlchamber with options of its own (plain rooms beside rooms
// with tricks, another entrance...), drawn into the same result.
function addRoomRun() {
  page.roomRuns += 1;
  const run = page.roomRuns;
  const fieldset = document.createElement('fieldset');
  fieldset.dataset.program = 'vlchamber';
  fieldset.dataset.suffix = `-run${run}`;
  const remove = Object.assign(document.createElement('button'), { type: 'button', textContent: 'Remove' });
  remove.onclick = () => fieldset.remove();
  fieldset.append(Object.assign(document.createElement('legend'), { textContent: `Rooms, run ${run} ` }));
  fieldset.querySelector('legend').append(remove);
  fillOptions(fieldset, optionsOf('vlchamber').filter((o) => !sharedOption(o.name)), fieldset.dataset.suffix);
  $('#add-room-run').before(fieldset);
}

// A dropped file's name as an argument: a name starting with '-' would be
// read as an option, so it is given as a path in the current folder.
function fileArg(name) {
  return name.startsWith('-') ? `./${name}` : name;
}

// The arguments the form gives a program for its options with a group; the
// controls of a run's own options carry its suffix.
function formArgs(program, suffix = '') {
  const args = [];
  for (const [group, members] of groupsOf(optionsOf(program))) {
    const own = sharedOption(members[0].name) ? '' : suffix;
    if (members[0].exclusive) {
      if (value(idOf(group) + own)) args.push(value(idOf(group) + own));
      continue;
    }
    for (const option of members) {
      const id = idOf(option.name) + own;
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

function programArgs(program, suffix = '') {
  return [...commonArgs(), ...formArgs(program, suffix), '-o', page.engine.output_folder];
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
    // Every run of the rooms, with its own options, into the one result.
    for (const fieldset of document.querySelectorAll('fieldset[data-program="vlchamber"]')) {
      const args = [...programArgs('vlchamber', fieldset.dataset.suffix || ''), fileArg(sheet), ...(mask ? [fileArg(mask)] : [])];
      if (sheet) list.push({ program: 'vlchamber', args });
    }
    if (!sheet) missing.push(`rooms: no ${sheetText('rooms')} yet`);
  }
  return { list, missing };
}

// ---- runs and results ----------------------------------------------------

// The size of a run's pictures before it starts, from the sheets' sizes: the
// files as BMP writes them, and the largest picture as composed in memory.
// Levels are 8 × 8 cells of the level sheet's pixels, rooms 11 × 11 cells
// of 8-bit pixels; every room is counted (tricks draw fewer).
function runSizes(list, scale) {
  let files = 0;
  let largest = 0;
  for (const run of list) {
    const levels = run.program === 'vlatlas';
    const sheet = page.found.find((f) => f.use === (levels ? 'levels' : 'rooms'));
    if (!sheet) continue;
    const cell = (sheet.width / 16) * scale;
    const side = (levels ? 8 : 11) * cell;
    const height = levels ? 8 * (sheet.height / 20) * scale : side;
    const bytes = side * height * (levels && sheet.bits > 8 ? sheet.bits / 8 : 1);
    files += bytes * (levels ? 64 : 176);
    largest = Math.max(largest, bytes);
  }
  return { files, largest };
}

// What a browser page can hold of a run's output: the files are held by the
// engine, by the page and by the zip; a picture is composed and widened to
// its scale inside the engine's memory (at most 1 GiB), twice for PNG.
const holdable = { files: 400e6, largest: 300e6 };

function megabytes(bytes) {
  return bytes >= 1e9 ? `${(bytes / 1e9).toFixed(1)} GB` : `${(bytes / 1e6).toFixed(1)} MB`;
}

// Why the run would not fit, with what would, or null.
function tooLarge(list) {
  const scale = Number(value('scale') || 1);
  const png = value('format') === '--png';
  const fits = (sizes) => sizes.largest <= holdable.largest && (png || sizes.files <= holdable.files);
  const sizes = runSizes(list, scale);
  if (fits(sizes)) return null;
  const offers = [];
  if (!png && sizes.largest <= holdable.largest) offers.push('choose PNG');
  for (let smaller = scale - 1; smaller >= 1; smaller -= 1) {
    const smallerSizes = runSizes(list, smaller);
    if (fits(smallerSizes)) {
      offers.push(`choose scale ${smaller}${png ? '' : ` (${megabytes(smallerSizes.files)})`}`);
      break;
    }
  }
  const what = png ? `pictures of up to ${megabytes(sizes.largest)} each` : `${megabytes(sizes.files)} of pictures`;
  return `these options give ${what}, more than this page can hold${offers.length ? `: ${offers.join(', or ')}` : ''}`;
}

function showProgress(id, { program, written, total, run, runs }) {
  if (!page.run || page.run.id !== id) return;
  const bar = $('#progress');
  page.run.written = written;
  if (total) {
    bar.max = total;
    bar.value = written;
  } else {
    bar.removeAttribute('value');
  }
  const count = total ? `${written} of ${total} pictures` : `${written} pictures`;
  $('#progress-text').textContent = `${program}${runs > 1 ? ` (run ${run} of ${runs})` : ''}: ${program === 'vlgallery' ? 'the gallery' : count}`;
}

function setRunning(running) {
  $('#draw').disabled = running;
  $('#cancel').hidden = !running;
  $('#progress').hidden = !running;
  if (!running) $('#progress-text').textContent = '';
}

async function draw() {
  if (page.run) return;
  const { list, missing } = runs();
  $('#messages').replaceChildren();
  say(missing, 'info');
  if (list.length === 0) return;
  const refused = tooLarge(list);
  if (refused) {
    say([refused], 'error');
    $('#log').open = true;
    setState('failed');
    return;
  }
  setState('running');
  page.run = { id: page.nextId, written: 0, cancelled: false };
  setRunning(true);
  // Marks for the page's figures (bench/web.mjs): the engine's part, then the page's.
  performance.mark('vl-run');
  // The zip comes as a second answer of the same request.
  let zipWaiter = null;
  const zipped = new Promise((resolve) => {
    zipWaiter = resolve;
  });
  const run = page.run;
  const answer = await askSafely('run', { runs: list }, zipWaiter, () => run.cancelled);
  performance.mark('vl-answered');
  page.run = null;
  setRunning(false);
  if (run.cancelled) {
    say([`cancelled after ${run.written} pictures: nothing of this run was kept`], 'error');
    setState('failed');
    return;
  }
  if (!answer) {
    clearResults();
    $('#log').open = true;
    setState('failed');
    return;
  }
  for (const [index, result] of answer.results.entries()) {
    const command = result.program === 'vlgallery' ? 'vlgallery' : `${result.program} ${list[index].args.join(' ')}`;
    say([`$ ${command}`], 'command');
    // A hint (standard error) explains the line before it.
    for (const line of result.lines) say([line.text], line.stream === 'err' ? 'hint' : result.status === 0 ? 'info' : 'error');
  }
  const succeeded = answer.results.every((result) => result.status === 0);
  $('#log').open = !succeeded;
  document.body.dataset.heap = answer.heap;
  await showResults(answer.files, answer.order, zipped);
  performance.mark('vl-shown');
  setState(succeeded ? 'done' : 'failed');
}

// Ends the run at once: the engine is stopped and started again with the files.
async function cancel() {
  if (!page.run) return;
  page.run.cancelled = true;
  startWorker();
  try {
    await ask('files', { files: inputList() });
  } catch (error) {
    say([`error: ${error.message}`], 'error');
  }
}

function clearResults() {
  for (const url of page.urls) URL.revokeObjectURL(url);
  page.urls = [];
  page.shown = [];
  $('#results').replaceChildren();
  $('#jump').replaceChildren();
  $('#outcome').hidden = true;
  const all = $('#download-all');
  all.hidden = true;
  all.removeAttribute('href');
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

// The widest a thumbnail is shown; a larger picture is shown smaller.
const thumbnailWidth = 256;

function element(tag, properties = {}, ...children) {
  const made = Object.assign(document.createElement(tag), properties);
  made.append(...children);
  return made;
}

function fileLink(name, url, text = name) {
  const link = element('a', { href: url, download: name, textContent: text });
  link.dataset.name = name;
  link.dataset.url = url;
  return link;
}

function pictureElement(picture, urls, group) {
  const url = urls.get(picture.name);
  const index = page.shown.length;
  page.shown.push({ picture, url, group });
  const figure = element('figure');
  figure.dataset.name = picture.name;
  figure.dataset.url = url;
  const img = element('img', { alt: picture.name });
  img.dataset.src = url;
  if (picture.width) {
    const width = picture.width * picture.scale;
    const shrink = Math.min(1, thumbnailWidth / width);
    img.width = Math.round(width * shrink);
    img.height = Math.round(picture.height * picture.scale * shrink);
  }
  lazy.observe(img);
  const open = element('button', { type: 'button', className: 'thumb' }, img);
  open.setAttribute('aria-label', `View ${picture.name}`);
  open.onclick = () => openViewer(index);
  const caption = element('figcaption', {}, element('a', { href: url, download: picture.name, textContent: picture.name }));
  if (!picture.width) caption.append(' (damaged)');
  if (picture.map && urls.has(picture.map)) caption.append(' ', fileLink(picture.map, urls.get(picture.map), 'Tiled map'));
  figure.append(open, caption);
  return figure;
}

// "64 level maps and 176 rooms, 3.2 MB"
function summaryOf(order, files) {
  const sum = (list) => list.reduce((total, n) => total + n, 0);
  const dungeons = order.dungeons || [];
  const levels = sum(dungeons.map((d) => d.levels.length));
  const rooms = sum(dungeons.map((d) => d.rooms.length));
  const roomPictures = sum(dungeons.map((d) => sum(d.rooms.map((r) => r.pictures.length))));
  const posters = (order.world || []).length + sum(dungeons.map((d) => (d.posters || []).length));
  const maps = files.filter((file) => file.name.endsWith('.tmx')).length;
  const parts = [];
  if (levels) parts.push(`${levels} level maps`);
  if (rooms) parts.push(roomPictures === rooms ? `${rooms} rooms` : `${rooms} rooms in ${roomPictures} pictures`);
  if (posters) parts.push(posters === 1 ? '1 poster' : `${posters} posters`);
  if (maps) parts.push(`${maps} Tiled maps`);
  if (parts.length === 0) return { pictures: 0, text: 'No pictures were drawn.' };
  const last = parts.pop();
  const bytes = sum(files.map((file) => file.blob.size));
  return { pictures: levels + roomPictures + posters, text: `${parts.length ? `${parts.join(', ')} and ${last}` : last}, ${megabytes(bytes)}` };
}

// The pictures as vlgallery's page groups them: a section a dungeon, its
// levels in a row, its rooms in a grid with each room's variants side by
// side, then the files that are no picture of a dungeon.
async function showResults(files, order, zipped) {
  clearResults();
  // The worker made the blobs: copying large files into blobs here would hold
  // up the page for as long as the copy takes.
  const urls = new Map(files.map((file) => [file.name, blobUrl(file.blob)]));
  const results = $('#results');
  const jump = $('#jump');
  const shown = new Set();
  // The posters first: the world's, then each dungeon's above its levels.
  if ((order.world || []).length) {
    const row = element('div', { className: 'levels' });
    for (const picture of order.world) row.append(pictureElement(picture, urls, 'world'));
    results.append(element('section', { id: 'world' }, element('h2', { textContent: 'The world' }), row));
    jump.append(element('a', { href: '#world', textContent: 'The world' }));
  }
  for (const dungeon of order.dungeons || []) {
    const section = element('section', { id: `dungeon-${idOf(dungeon.name)}` }, element('h2', { textContent: dungeon.name }));
    jump.append(element('a', { href: `#${section.id}`, textContent: dungeon.name }));
    if ((dungeon.posters || []).length) {
      const row = element('div', { className: 'levels' });
      for (const picture of dungeon.posters) row.append(pictureElement(picture, urls, `${dungeon.name} poster`));
      section.append(element('h3', { textContent: 'Poster' }), row);
    }
    if (dungeon.levels.length) {
      const row = element('div', { className: 'levels' });
      for (const picture of dungeon.levels) row.append(pictureElement(picture, urls, `${dungeon.name} levels`));
      section.append(element('h3', { textContent: 'Levels' }), row);
    }
    if (dungeon.rooms.length) {
      const grid = element('div', { className: 'rooms' });
      for (const room of dungeon.rooms) {
        const box = element('div', { className: 'room' }, element('b', { textContent: `Room ${room.room}` }));
        for (const picture of room.pictures) box.append(pictureElement(picture, urls, `${dungeon.name} room ${room.room}`));
        grid.append(box);
      }
      section.append(element('h3', { textContent: 'Rooms' }), grid);
    }
    for (const { picture } of page.shown) {
      shown.add(picture.name);
      if (picture.map) shown.add(picture.map);
    }
    results.append(section);
  }
  const rest = files.filter((file) => !shown.has(file.name));
  if (rest.length) {
    const section = element('section', { id: 'other-files' }, element('h2', { textContent: 'Other files' }));
    const list = element('ul', { className: 'files' });
    for (const file of rest) list.append(element('li', {}, fileLink(file.name, urls.get(file.name))));
    section.append(list);
    jump.append(element('a', { href: '#other-files', textContent: 'Other files' }));
    results.append(section);
  }
  const summary = summaryOf(order, files);
  $('#summary').textContent = summary.text;
  const outcome = $('#outcome');
  outcome.hidden = false;
  // The summary and the first pictures come into view.
  outcome.scrollIntoView({ block: 'start' });
  // The worker zips the same files meanwhile; nothing to download without pictures.
  const zip = await zipped;
  if (zip && summary.pictures > 0) {
    const all = $('#download-all');
    all.href = blobUrl(zip);
    all.download = `${page.engine.output_folder}.zip`;
    all.hidden = false;
  }
}

// ---- the viewer ----------------------------------------------------------

const viewer = { index: 0, zoom: 0 }; // zoom 0: fit to the window

function showInViewer() {
  const { picture, url } = page.shown[viewer.index];
  const dialog = $('#viewer');
  const img = dialog.querySelector('img');
  img.src = url;
  img.alt = picture.name;
  $('#viewer-name').textContent = `${picture.name} (${viewer.index + 1} of ${page.shown.length})`;
  const link = $('#viewer-download');
  link.href = url;
  link.download = picture.name;
  link.textContent = 'Download';
  $('#zoom').value = String(viewer.zoom);
  const frame = dialog.querySelector('.frame');
  const width = picture.width || img.naturalWidth || 1;
  const height = picture.height || img.naturalHeight || 1;
  const zoom = viewer.zoom || Math.min((frame.clientWidth - 4) / width, (frame.clientHeight - 4) / height);
  img.width = Math.max(1, Math.floor(width * zoom));
  img.height = Math.max(1, Math.floor(height * zoom));
}

function openViewer(index) {
  viewer.index = index;
  const dialog = $('#viewer');
  if (!dialog.open) dialog.showModal();
  showInViewer();
}

// The next or previous picture; within a room's variants only, when asked.
function step(by, sameGroup = false) {
  let index = viewer.index;
  const { group } = page.shown[index];
  do {
    index = (index + by + page.shown.length) % page.shown.length;
  } while (sameGroup && page.shown[index].group !== group && index !== viewer.index);
  viewer.index = index;
  showInViewer();
}

function zoomBy(by) {
  const picture = page.shown[viewer.index].picture;
  const img = $('#viewer img');
  const current = viewer.zoom || Math.max(1, Math.round(img.width / (picture.width || img.width)));
  viewer.zoom = Math.min(16, Math.max(1, current + by));
  showInViewer();
}

function setUpViewer() {
  const dialog = $('#viewer');
  const zoom = $('#zoom');
  zoom.add(new Option('fit', '0'));
  for (let n = 1; n <= 16; n += 1) zoom.add(new Option(`${n}×`, String(n)));
  zoom.onchange = () => {
    viewer.zoom = Number(zoom.value);
    showInViewer();
  };
  dialog.addEventListener('click', (event) => {
    const target = event.target.closest('button');
    if (event.target === dialog || (target && target.dataset.close !== undefined)) dialog.close();
    else if (target && target.dataset.step) step(Number(target.dataset.step));
    else if (target && target.dataset.zoom) zoomBy(Number(target.dataset.zoom));
  });
  dialog.addEventListener('keydown', (event) => {
    if (event.target.tagName === 'SELECT') return;
    const keys = {
      ArrowRight: () => step(1), ArrowLeft: () => step(-1), ArrowDown: () => step(1, true), ArrowUp: () => step(-1, true),
      '+': () => zoomBy(1), '=': () => zoomBy(1), '-': () => zoomBy(-1), 0: () => { viewer.zoom = 0; showInViewer(); },
    };
    if (!keys[event.key]) return;
    event.preventDefault();
    keys[event.key]();
  });
  // Pan by dragging the picture.
  const frame = dialog.querySelector('.frame');
  let from = null;
  frame.addEventListener('pointerdown', (event) => {
    from = { x: event.clientX, y: event.clientY };
    frame.setPointerCapture(event.pointerId);
  });
  frame.addEventListener('pointermove', (event) => {
    if (!from) return;
    frame.scrollBy(from.x - event.clientX, from.y - event.clientY);
    from = { x: event.clientX, y: event.clientY };
  });
  frame.addEventListener('pointerup', () => {
    from = null;
  });
  window.addEventListener('resize', () => {
    if (dialog.open && viewer.zoom === 0) showInViewer();
  });
}

// ---- numbered sheets -----------------------------------------------------

// vlsheet's numbered sheets, drawn with at once and offered to paint over.
async function starterSheets() {
  const answer = await askSafely('sheets', { png: value('format') === '--png' });
  if (!answer) return;
  const links = $('#starter-files');
  links.replaceChildren();
  for (const file of answer.files) {
    page.files.set(file.name, await file.blob.arrayBuffer());
    const url = URL.createObjectURL(file.blob);
    links.append(element('a', { href: url, download: file.name, textContent: file.name }), ' ');
  }
  await identify();
  if (ready()) await draw();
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
  $('#cancel').addEventListener('click', () => cancel());
  $('#starter-sheets').addEventListener('click', () => starterSheets());
  $('#add-room-run').addEventListener('click', () => addRoomRun());
  setUpViewer();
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
