// The phone upload page in headless Chromium: against the real upload server, and against a
// scripted server that answers what each test needs (503, 413, a dropped connection, ...).
// Retry waits and the status line's timer run on the page's fake clock, so timings are exact.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

// Every file in the folder and below it (a file still arriving waits in a folder of its own).
const filesBelow = (dir) =>
  fs.readdirSync(dir, { recursive: true }).filter((name) => fs.statSync(path.join(dir, name)).isFile());

const PAGE_HTML = fs.readFileSync(process.env.UPLOAD_PAGE_HTML);
const SERVER_PROGRAM = process.env.UPLOAD_PAGE_SERVER;
const MIB = 1024 * 1024;
const WAIT_MS = 60_000;

let context;
let profileDir;

before(async () => {
  profileDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-chromium-'));
  context = await chromium.launchPersistentContext(profileDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await context?.close();
  fs.rmSync(profileDir, { recursive: true, force: true });
});

// The real upload server, saving into a fresh folder.
async function realServer() {
  const uploadDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-uploads-'));
  const child = spawn(SERVER_PROGRAM, [uploadDir], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const [address] = await Promise.race([
    new Promise((resolve) => lines.once('line', (line) => resolve([line]))),
    new Promise((_, reject) => child.once('exit', (code) => reject(new Error(`server exited with ${code}`)))),
  ]);
  return {
    url: address,  // the page's address with the server's key, as the QR code carries it
    uploadDir,
    async close() {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      await exited;
      fs.rmSync(uploadDir, { recursive: true, force: true });
    },
  };
}

// The key in the scripted server's page address: the page must forward it on every upload.
const SCRIPTED_KEY = 'scripted-Key_0123456789';

// Serves the page and answers the n-th upload with answers[n] (the last one repeats): an object
// { status, type, body } or 'drop' to close the connection without an answer.
async function scriptedServer(answers) {
  const uploads = [];
  const server = http.createServer((req, res) => {
    // Every connection carries one exchange: the browser then never resends an upload by itself
    // on a reused connection, and each try the page makes reaches the server exactly once.
    res.setHeader('connection', 'close');
    const { pathname, searchParams } = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'GET' && pathname === '/') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(PAGE_HTML);
      return;
    }
    if (req.method !== 'POST' || pathname !== '/upload' || searchParams.get('key') !== SCRIPTED_KEY) {
      res.writeHead(404);
      res.end();
      return;
    }
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      uploads.push({ url: req.url, headers: req.headers, body: Buffer.concat(chunks).toString('latin1') });
      const answer = answers[Math.min(uploads.length - 1, answers.length - 1)];
      if (answer === 'drop') {
        req.socket.destroy();
        return;
      }
      res.writeHead(answer.status, { 'content-type': answer.type ?? 'application/json' });
      res.end(answer.body ?? '{"success":true}');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/?key=${SCRIPTED_KEY}`,
    uploads,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

// The page's own tries are counted from its console: the browser may resend a request by itself
// when a connection closes without an answer, and that is not a try of the page.
async function openPage(url, { fakeClock = false } = {}) {
  const page = await context.newPage();
  page.tries = [];
  page.on('console', (message) => {
    if (message.text().startsWith('Upload: sending ')) page.tries.push(message.text());
  });
  if (fakeClock) {
    // Frozen: only runFor moves the page's timers.
    await page.clock.install({ time: new Date('2025-01-01T00:00:00Z') });
    await page.clock.pauseAt(new Date('2025-01-01T00:00:01Z'));
  }
  await page.goto(url);
  return page;
}

// Polls the page (real time, bounded) until `probe` gives a truthy value, and returns it.
async function until(page, probe, arg, what = probe.toString()) {
  const giveUp = Date.now() + WAIT_MS;
  for (;;) {
    const value = await page.evaluate(probe, arg);
    if (value) return value;
    if (Date.now() > giveUp) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function untilNode(check, what) {
  const giveUp = Date.now() + WAIT_MS;
  while (!check()) {
    if (Date.now() > giveUp) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const file = (name, { type = 'image/jpeg', size = 64, fill = 7 } = {}) => ({ name, mimeType: type, buffer: Buffer.alloc(size, fill) });

const choose = (page, files) => page.setInputFiles('#fileInput', files);

// Large files go to the browser as files on disk: their type then follows the name's ending.
// Each starts with a 1 x 1 PNG (so the station takes it as a picture) unless it is `text`.
function diskFiles(files) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-photos-'));
  return files.map(({ name, size, fill = 5, text }) => {
    const where = path.join(folder, name);
    const bytes = text === undefined ? Buffer.alloc(size, fill) : Buffer.from(text);
    if (text === undefined) TINY_PNG.copy(bytes);
    fs.writeFileSync(where, bytes);
    return where;
  });
}

const TINY_PNG = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108000000003a7e9b55000000097048597300'
  + '0003e8000003e801b57b526b0000000a4944415408996360000000020001f47164a60000000049454e44ae426082', 'hex');

function view(page) {
  return page.evaluate(() => {
    const status = document.getElementById('status');
    const button = document.getElementById('uploadButton');
    return {
      button: button.textContent,
      buttonDisabled: button.disabled,
      area: document.getElementById('uploadText').textContent,
      areaDisabled: document.getElementById('uploadArea').classList.contains('disabled'),
      rows: [...document.querySelectorAll('.file-item')].map((row) => ({
        name: row.querySelector('.file-name').textContent,
        status: row.querySelector('.file-status').textContent,
        tooltip: row.title,
        cursor: getComputedStyle(row).cursor,
      })),
      status: status.textContent,
      statusVisible: status.classList.contains('visible'),
      statusLook: status.classList.contains('success') ? 'success' : status.classList.contains('error') ? 'error' : '',
      progressVisible: document.getElementById('progress').classList.contains('visible'),
      progress: document.getElementById('progressFill').style.width,
    };
  });
}

const rowStatus = (page, index) => page.evaluate((i) => document.querySelectorAll('.file-status')[i]?.textContent, index);

test('the page is one self-contained document with its texts and an idle button', async () => {
  const server = await realServer();
  try {
    const page = await context.newPage();
    const requests = [];
    page.on('request', (request) => requests.push(`${request.method()} ${new URL(request.url()).pathname}`));
    await page.goto(server.url);
    assert.equal(await page.title(), 'Photo Upload - Velmora');
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    const texts = await page.evaluate(() => [...document.querySelectorAll('h1, .subtitle, .instructions h3, .instructions p')]
      .map((element) => element.textContent));
    assert.deepEqual(texts, ['Photo Upload', 'Upload photos to your Velmora', 'How to use:',
      '1. Tap the upload area to select photos', '2. Choose photos from your device',
      '3. Click "Upload" button to start uploading', '4. Check your Velmora app to see the uploaded photos']);
    const idle = await view(page);
    assert.equal(idle.button, 'Select Photos to Upload');
    assert.equal(idle.buttonDisabled, true);
    assert.equal(idle.area, 'Tap to select photos');
    assert.equal(idle.statusVisible, false);
    assert.equal(idle.progressVisible, false);
    assert.equal(await page.evaluate(() => document.getElementById('fileInput').accept), 'image/*');
    assert.equal(await page.evaluate(() => document.getElementById('fileInput').multiple), true);

    await page.dispatchEvent('#uploadArea', 'dragover');
    assert.equal(await page.evaluate(() => document.getElementById('uploadArea').classList.contains('dragover')), true);
    await page.dispatchEvent('#uploadArea', 'dragleave');
    assert.equal(await page.evaluate(() => document.getElementById('uploadArea').classList.contains('dragover')), false);
    assert.deepEqual(requests, ['GET /'], 'the page loads nothing else');
    await page.close();
  } finally {
    await server.close();
  }
});

test('the phone checks type, size and emptiness before anything is sent', async () => {
  const server = await scriptedServer([{ status: 200 }]);
  try {
    const page = await openPage(server.url);
    await choose(page, [
      file('SCAN.TIF', { type: 'application/octet-stream' }),
      file('photo.txt', { type: 'image/png' }),
      file('empty.png', { type: 'image/png', size: 0 }),
      file('notes.pdf', { type: 'application/pdf' }),
    ]);
    let shown = await view(page);
    assert.deepEqual(shown.rows.map((row) => [row.name, row.status]), [['SCAN.TIF', 'Ready'], ['photo.txt', 'Ready']]);
    assert.equal(shown.button, 'Upload 2 Photos');
    assert.equal(shown.statusLook, 'error');

    await choose(page, diskFiles([{ name: 'exact.jpg', size: 20 * MIB }, { name: 'big.jpg', size: 20 * MIB + 1 }]));
    shown = await view(page);
    assert.deepEqual(shown.rows.map((row) => row.name), ['exact.jpg'], 'the new choice replaces the old one');
    assert.equal(shown.status, '❌ big.jpg: File too large (20.0MB). Maximum size is 20MB.');
    assert.equal(shown.button, 'Upload 1 Photo');

    const refusals = [
      [file('empty.png', { type: 'image/png', size: 0 }), '❌ empty.png: Empty file detected. Please select a valid image file.'],
      [file('notes.pdf', { type: 'application/pdf' }),
        '❌ notes.pdf: Unsupported file format. Please select JPEG, PNG, GIF, BMP, WebP, TIFF, or HEIC images.'],
    ];
    for (const [refused, message] of refusals) {
      await choose(page, [refused]);
      shown = await view(page);
      assert.equal(shown.status, message);
      assert.equal(shown.statusVisible, true);
      assert.deepEqual(shown.rows, [], 'a choice of refused files empties the selection');
      assert.equal(shown.button, 'Select Photos to Upload');
    }
    await choose(page, [file('one.webp', { type: 'image/webp' })]);
    assert.equal((await view(page)).button, 'Upload 1 Photo');
    await choose(page, [file('IMG_0002.HEIC', { type: 'image/heic' }), file('shot.heif', { type: '' })]);
    assert.deepEqual((await view(page)).rows.map((row) => row.status), ['Ready', 'Ready'], 'HEIC and HEIF pass');
    assert.equal(server.uploads.length, 0);
    await page.close();
  } finally {
    await server.close();
  }
});

test('photos reach the real server one by one and the page sums up', async () => {
  const server = await realServer();
  try {
    const page = await openPage(server.url);
    await choose(page, diskFiles([{ name: 'first.jpg', size: 20 * MIB, fill: 1 }, { name: 'second.png', size: 128, fill: 2 }]));
    await page.click('#uploadButton');
    const done = await until(page, () => document.getElementById('status').textContent.startsWith('✅'), null, 'the summary');
    assert.ok(done);
    const shown = await view(page);
    assert.equal(shown.status, '✅ Successfully uploaded 2 photos! Check your Velmora app to view them.');
    assert.equal(shown.statusLook, 'success');
    assert.deepEqual(shown.rows, [], 'every file was sent, so the list is emptied');
    assert.equal(shown.button, 'Select Photos to Upload');
    assert.equal(shown.area, 'Tap to select photos');
    assert.equal(shown.progressVisible, true);
    assert.equal(shown.progress, '100%');

    const list = new URL(server.url);
    list.pathname = '/api/uploaded-files';
    const listed = await (await fetch(list)).json();
    const byName = Object.fromEntries(listed.map((record) => [record.filename, record]));
    assert.deepEqual(Object.keys(byName).sort(), ['first.jpg', 'second.png']);
    assert.equal(fs.statSync(byName['first.jpg'].file_path).size, 20 * MIB);
    assert.equal(path.dirname(byName['second.png'].file_path), server.uploadDir);
    assert.ok(byName['second.png'].file_path.endsWith('.png'));
    await page.close();
  } finally {
    await server.close();
  }
});

test('the real server refuses what is no picture, and a page without the key, and the phone says so', async () => {
  const server = await realServer();
  try {
    const page = await openPage(server.url);
    await choose(page, diskFiles([{ name: 'photo.png', size: 256 }, { name: 'notes.txt', text: 'not a photo' }])
      .map((where) => ({ name: path.basename(where), mimeType: 'image/png', buffer: fs.readFileSync(where) })));
    await page.click('#uploadButton');
    await until(page, () => document.getElementById('status').textContent.startsWith('⚠️'), null, 'the summary');
    const shown = await view(page);
    assert.deepEqual(shown.rows.map((row) => [row.name, row.status, row.tooltip]), [
      ['photo.png', 'Uploaded ✓', ''],
      ['notes.txt', 'Invalid File ✗', 'File format not supported or corrupted'],
    ]);
    assert.deepEqual(filesBelow(server.uploadDir).map((name) => path.extname(name)), ['.png'], 'the text was not kept');
    await page.close();

    const keyless = new URL(server.url);
    keyless.search = '';
    const stranger = await openPage(keyless.href);
    await choose(stranger, [{ name: 'photo.png', mimeType: 'image/png', buffer: TINY_PNG }]);
    await stranger.click('#uploadButton');
    await until(stranger, () => document.getElementById('status').textContent.startsWith('❌'), null, 'the failure');
    const refused = (await view(stranger)).rows[0];
    assert.deepEqual([refused.status, refused.tooltip], ['Not Allowed ✗', 'Scan the QR code on the station again']);
    assert.equal(filesBelow(server.uploadDir).length, 1);
    await stranger.close();
  } finally {
    await server.close();
  }
});

test('a server that answers 503 gets exactly three tries, a second apart', async () => {
  const server = await scriptedServer([{ status: 503 }]);
  try {
    const page = await openPage(server.url, { fakeClock: true });
    await choose(page, [file('a.jpg')]);
    await page.click('#uploadButton');
    const sending = await view(page);
    assert.equal(sending.button, 'Cancel Upload');
    assert.equal(sending.area, 'Uploading... Please wait');
    assert.equal(sending.areaDisabled, true);
    for (const retry of [1, 2]) {
      await until(page, (text) => document.querySelector('.file-status').textContent === text, `Retrying... (${retry}/2)`);
      assert.equal(page.tries.length, retry);
      await page.clock.runFor(999);
      assert.equal(page.tries.length, retry, 'no try before the second is up');
      await page.clock.runFor(1);
      await untilNode(() => page.tries.length === retry + 1, `try ${retry + 1}`);
    }
    await until(page, () => document.querySelector('.file-status').textContent === 'Service Unavailable ✗');
    assert.equal(page.tries.length, 3);
    assert.equal(server.uploads.length, 3);
    const shown = await view(page);
    assert.equal(shown.rows[0].tooltip, 'Server is temporarily unavailable');
    assert.equal(shown.rows[0].cursor, 'help');
    assert.equal(shown.status, '❌ Upload failed completely. Please check your internet connection and try again.');
    assert.equal(shown.statusLook, 'error');
    assert.equal(shown.button, 'Upload 1 Photo', 'the same files are offered again');
    await page.close();
  } finally {
    await server.close();
  }
});

test('a dropped connection is tried again after one and then two seconds', async () => {
  const server = await scriptedServer(['drop']);
  try {
    const page = await openPage(server.url, { fakeClock: true });
    await choose(page, [file('a.jpg')]);
    await page.click('#uploadButton');
    for (const [retry, wait] of [[1, 1000], [2, 2000]]) {
      await until(page, (text) => document.querySelector('.file-status').textContent === text, `Retrying... (${retry}/2)`);
      await page.clock.runFor(wait - 1);
      assert.equal(page.tries.length, retry, 'no try before the wait is over');
      await page.clock.runFor(1);
      await untilNode(() => page.tries.length === retry + 1, `try ${retry + 1}`);
    }
    await until(page, () => document.querySelector('.file-status').textContent === 'Connection Failed ✗');
    assert.equal((await view(page)).rows[0].tooltip,
      'Cannot connect to server. Please check if the app is running and try again.');
    assert.equal(page.tries.length, 3);
    await page.close();
  } finally {
    await server.close();
  }
});

test('each answer ends a file as its status says, retrying only 408 and 5xx', async () => {
  const cases = [
    [{ status: 413 }, 1, 'File Too Large ✗', 'File exceeds 20MB limit'],
    [{ status: 400 }, 1, 'Invalid File ✗', 'File format not supported or corrupted'],
    [{ status: 418 }, 1, 'Upload Failed ✗ (418)', 'Unknown error occurred'],
    [{ status: 408 }, 3, 'Upload Timeout ✗', 'Upload took too long, please try again'],
    [{ status: 500 }, 3, 'Server Error ✗', 'Server encountered an error'],
    [{ status: 502 }, 3, 'Upload Failed ✗ (502)', 'Unknown error occurred'],
    [{ status: 200, type: 'text/plain', body: 'saved' }, 1, 'Upload Error ✗', /^SyntaxError: /],
  ];
  for (const [answer, tries, text, tooltip] of cases) {
    const server = await scriptedServer([answer]);
    try {
      const page = await openPage(server.url, { fakeClock: true });
      await choose(page, [file('a.jpg')]);
      await page.click('#uploadButton');
      for (;;) {
        const status = await until(page, () => {
          const shown = document.querySelector('.file-status').textContent;
          return shown !== 'Ready' && shown;
        });
        if (!status.startsWith('Retrying')) break;
        await page.clock.runFor(1000);
        await until(page, (was) => document.querySelector('.file-status').textContent !== was, status);
      }
      const row = (await view(page)).rows[0];
      assert.equal(row.status, text, `answer ${answer.status}`);
      if (tooltip instanceof RegExp) assert.match(row.tooltip, tooltip); else assert.equal(row.tooltip, tooltip);
      assert.equal(page.tries.length, tries, `tries for ${answer.status}`);
      await page.close();
    } finally {
      await server.close();
    }
  }
});

test('one file saved and one refused is a partial success that keeps the failed row', async () => {
  const server = await scriptedServer([{ status: 200 }, { status: 413 }]);
  try {
    const page = await openPage(server.url);
    await choose(page, [file('kept.jpg', { fill: 3 }), file('refused.jpg', { fill: 4 })]);
    await page.click('#uploadButton');
    await until(page, () => document.getElementById('status').textContent.startsWith('⚠️'));
    const shown = await view(page);
    assert.equal(shown.status,
      '⚠️ Partial success: 1 photo uploaded, 1 failed. Check individual file status for details.');
    assert.equal(shown.statusLook, 'success');
    assert.deepEqual(shown.rows.map((row) => row.status), ['Uploaded ✓', 'File Too Large ✗']);
    assert.equal(shown.rows[1].tooltip, 'File exceeds 20MB limit');
    assert.equal(shown.button, 'Select Photos to Upload');
    assert.equal(shown.buttonDisabled, true);

    assert.deepEqual(server.uploads.map((upload) => upload.headers.accept), ['application/json', 'application/json']);
    assert.match(server.uploads[0].headers['content-type'], /^multipart\/form-data; boundary=/);
    assert.match(server.uploads[0].body, /Content-Disposition: form-data; name="file"; filename="kept.jpg"/);
    assert.match(server.uploads[1].body, /filename="refused.jpg"/, 'the files go in the order chosen');
    assert.deepEqual(server.uploads.map((upload) => upload.url), Array(2).fill(`/upload?key=${SCRIPTED_KEY}`),
      'every upload carries the key of the page\'s address');
    await page.close();
  } finally {
    await server.close();
  }
});

test('cancelling during the wait before a retry sends nothing more', async () => {
  const server = await scriptedServer([{ status: 503 }]);
  try {
    const page = await openPage(server.url, { fakeClock: true });
    await choose(page, [file('a.jpg'), file('b.jpg')]);
    await page.click('#uploadButton');
    await until(page, () => document.querySelector('.file-status').textContent === 'Retrying... (1/2)');
    await page.click('#uploadButton');
    let shown = await view(page);
    assert.equal(shown.status, '❌ Upload cancelled by user');
    assert.equal(shown.statusLook, 'error');
    assert.deepEqual(shown.rows, []);
    assert.equal(shown.button, 'Select Photos to Upload');
    assert.equal(shown.area, 'Tap to select photos');
    assert.equal(shown.areaDisabled, false);
    assert.equal(shown.progressVisible, false);
    assert.equal(shown.progress, '0%');
    await page.clock.runFor(10_000);
    shown = await view(page);
    assert.equal(page.tries.length, 1);
    assert.equal(shown.status, '❌ Upload cancelled by user', 'no other summary follows');
    await page.close();
  } finally {
    await server.close();
  }
});

test('an offline phone fails the file at once without a request', async () => {
  const server = await scriptedServer([{ status: 200 }]);
  try {
    const page = await openPage(server.url);
    await choose(page, [file('a.jpg')]);
    await context.setOffline(true);
    try {
      await page.click('#uploadButton');
      await until(page, () => document.querySelector('.file-status').textContent === 'Upload Error ✗');
    } finally {
      await context.setOffline(false);
    }
    assert.equal((await view(page)).rows[0].tooltip, 'Error: No internet connection');
    assert.equal(page.tries.length, 0);
    assert.equal(server.uploads.length, 0);
    await page.close();
  } finally {
    await server.close();
  }
});

test('each status message hides five seconds after it was shown, whatever came later', async () => {
  const server = await scriptedServer([{ status: 200 }]);
  try {
    const page = await openPage(server.url, { fakeClock: true });
    const visible = async () => (await view(page)).statusVisible;
    await choose(page, [file('first.pdf', { type: 'application/pdf' })]);
    assert.equal(await visible(), true);
    await page.clock.runFor(3000);
    await choose(page, [file('second.pdf', { type: 'application/pdf' })]);
    assert.match((await view(page)).status, /second\.pdf/);
    await page.clock.runFor(1999);
    assert.equal(await visible(), true);
    await page.clock.runFor(1);
    assert.equal(await visible(), false, "the first message's timer hides the line");
    await page.close();
  } finally {
    await server.close();
  }
});
