// End to end over the LAN: the viewer page in headless Chromium against a real `orvane --headless`
// on a private Xvfb whose wide screen is split into two RandR monitors, with a recording X client
// as the focused application. Frames are read back from the page's <video>; input is checked in
// the X server.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';

import { checks, requirePrerequisites } from './support/prerequisites.mjs';

requirePrerequisites([
  checks.playwright(), checks.chromium(), checks.file('ORVANE_BIN'), checks.file('ORVANE_E2E_X_CLIENT'),
  checks.tools('Xvfb', 'xrandr', 'dbus-daemon', 'dbus-send', 'gnome-keyring-daemon'),
]);
const { HostRig, waitFor } = await import('./support/host_rig.mjs');
const { connectViewer, startViewerRig, statusOf, waitForStatus } = await import('./support/viewer_page.mjs');

const ARTIFACTS = new URL('./artifacts/', import.meta.url);
// The screen and its two monitors: "e2e-left" (main, on the screen's output) and "e2e-right".
const SCREEN = { width: 3200, height: 1080 };
const LEFT = { name: 'e2e-left', x: 0, y: 0, width: 1920, height: 1080 };
const RIGHT = { name: 'e2e-right', x: 1920, y: 0, width: 1280, height: 720 };
// Rectangles the X client draws, in root coordinates.
const RED = { x: 600, y: 300, w: 400, h: 250, rgb: 0xe02020, test: [150, -90, -90] };
const GREEN = { x: RIGHT.x + 200, y: 150, w: 320, h: 200, rgb: 0x20c040, test: [-90, 140, -110] };

const monitorGeometry = (m) =>
  `${m.width}/${Math.round(m.width * 0.2646)}x${m.height}/${Math.round(m.height * 0.2646)}+${m.x}+${m.y}`;

let rig;
let viewers;
let host;
let x;
let address;
let current;  // the page that is the host's viewer at the moment

before(async () => {
  rig = new HostRig();
  await rig.startXvfb(SCREEN.width, SCREEN.height);
  rig.xrandr('--setmonitor', `*${LEFT.name}`, monitorGeometry(LEFT), 'screen',
    '--setmonitor', RIGHT.name, monitorGeometry(RIGHT), 'none');
  await rig.startKeyring();
  x = await rig.startXClient(process.env.ORVANE_E2E_X_CLIENT);
  for (const r of [RED, GREEN]) await x({ cmd: 'rect', x: r.x, y: r.y, w: r.w, h: r.h, rgb: r.rgb });
  [host, viewers] = await Promise.all([rig.startHost(process.env.ORVANE_BIN), startViewerRig()]);
  address = `127.0.0.1:${host.port}`;
});

after(async () => {
  await viewers?.close();
  await rig?.stop();
});

// --- reading the page ---

async function waitForVideo(page, width, height) {
  await page.waitForFunction(([w, h]) => {
    const v = document.getElementById('video');
    return v.videoWidth === w && v.videoHeight === h && v.readyState >= 2 &&
      v.getVideoPlaybackQuality().totalVideoFrames > 0;
  }, [width, height], { timeout: 30000 });
}

// Bounding box (in video pixels) of the pixels whose colour passes `test`: per channel, a positive
// number is a lower bound and a negative one an upper bound.
function findColour(page, colourTest) {
  return page.evaluate((t) => {
    const v = document.getElementById('video');
    const canvas = document.createElement('canvas');
    canvas.width = v.videoWidth;
    canvas.height = v.videoHeight;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(v, 0, 0);
    const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
    const pass = (value, bound) => (bound >= 0 ? value >= bound : value <= -bound);
    let box = null;
    for (let y = 0; y < canvas.height; y++) {
      for (let x = 0; x < canvas.width; x++) {
        const i = (y * canvas.width + x) * 4;
        if (!pass(data[i], t[0]) || !pass(data[i + 1], t[1]) || !pass(data[i + 2], t[2])) continue;
        if (!box) box = { x0: x, y0: y, x1: x, y1: y, count: 0 };
        box.x0 = Math.min(box.x0, x);
        box.x1 = Math.max(box.x1, x);
        box.y0 = Math.min(box.y0, y);
        box.y1 = Math.max(box.y1, y);
        box.count++;
      }
    }
    return box;
  }, colourTest);
}

// Waits until the rectangle shows in the decoded video at `expected` (video pixels), give or take
// the codec's blur at its edges, and returns the box found.
async function waitForRectangle(page, rect, expected) {
  let last = null;
  const near = (a, b) => Math.abs(a - b) <= 3;
  return waitFor(() => `the rectangle at ${JSON.stringify(expected)} (last found ${JSON.stringify(last)})`,
    async () => {
      last = await findColour(page, rect.test);
      const ok = last && near(last.x0, expected.x) && near(last.y0, expected.y) &&
        near(last.x1, expected.x + rect.w - 1) && near(last.y1, expected.y + rect.h - 1) &&
        last.count >= rect.w * rect.h * 0.95;
      return ok ? last : null;
    }, 15000);
}

// The page point over fraction (fx, fy) of the picture (object-fit: contain inside the element).
function pagePoint(page, fx, fy) {
  return page.evaluate(([a, b]) => {
    const v = document.getElementById('video');
    const box = v.getBoundingClientRect();
    const scale = Math.min(box.width / v.videoWidth, box.height / v.videoHeight);
    const w = v.videoWidth * scale;
    const h = v.videoHeight * scale;
    return { x: box.left + (box.width - w) / 2 + a * w, y: box.top + (box.height - h) / 2 + b * h };
  }, [fx, fy]);
}

const displayButtons = (page) => page.$$eval('#displays button.display', (buttons) => buttons.map((b) => ({
  id: Number(b.dataset.id),
  name: b.querySelector('.display-name').textContent,
  meta: b.querySelector('.display-meta').textContent,
  showing: b.getAttribute('aria-pressed') === 'true',
})));

// Kept in tests/e2e/artifacts/ to look at after a run.
async function snapshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: new URL(`${name}.png`, ARTIFACTS).pathname });
}

async function connectAndWatch(page, pairingText = host.pairingText) {
  const started = Date.now();
  await connectViewer(page, { pairingText, address });
  await waitForStatus(page, 'connected', 30000);
  await waitForVideo(page, LEFT.width, LEFT.height);
  return Date.now() - started;
}

// --- the suite ---

test('connects, decodes frames, and shows the X client\'s rectangle where it is on the display', async () => {
  current = await viewers.openViewer();
  const ms = await connectAndWatch(current);
  console.log(`# connected and first frame decoded ${ms} ms after Connect`);
  await waitForRectangle(current, RED, { x: RED.x - LEFT.x, y: RED.y - LEFT.y });
  // Nothing of the other monitor's rectangle leaks into this one's picture.
  assert.equal(await findColour(current, GREEN.test), null);
  const status = await statusOf(current);
  assert.equal(status.text, 'Connected');
  assert.equal(status.overlayVisible, false);
  assert.match(await current.textContent('#host-title'), /\S/);
  await snapshot(current, 'connected');
});

test('moving the pointer over the picture moves the X pointer to the mapped position', async () => {
  for (const [fx, fy] of [[0.25, 0.5], [0.9, 0.1], [0.5, 0.95], [0.02, 0.02]]) {
    const p = await pagePoint(current, fx, fy);
    await current.mouse.move(p.x, p.y, { steps: 2 });
    const want = { x: LEFT.x + fx * LEFT.width, y: LEFT.y + fy * LEFT.height };
    let at;
    await waitFor(() => `the X pointer at ${JSON.stringify(want)} (last ${JSON.stringify(at)})`, async () => {
      at = await x({ cmd: 'pointer' });
      return Math.abs(at.x - want.x) <= 3 && Math.abs(at.y - want.y) <= 3;
    }, 10000);
  }
});

test('clicks, a drag, wheel steps and typed text reach the X client window', async () => {
  await x({ cmd: 'clear' });
  // Each press and release at a fraction of the picture; a drag releases somewhere else.
  const presses = [
    { button: 'left', x11: 1, from: [0.8, 0.75] },
    { button: 'right', x11: 3, from: [0.1, 0.8] },
    { button: 'middle', x11: 2, from: [0.3, 0.1] },
    { button: 'left', x11: 1, from: [0.6, 0.6], to: [0.7, 0.65] },
  ];
  for (const c of presses) {
    const from = await pagePoint(current, ...c.from);
    const to = await pagePoint(current, ...(c.to || c.from));
    await current.mouse.move(from.x, from.y);
    await current.mouse.down({ button: c.button });
    if (c.to) await current.mouse.move(to.x, to.y, { steps: 5 });
    await current.mouse.up({ button: c.button });
  }
  await current.mouse.wheel(0, 200);  // two steps down
  const onDisplay = ([fx, fy]) => ({ x: LEFT.x + fx * LEFT.width, y: LEFT.y + fy * LEFT.height });
  const want = presses.flatMap((c) => [
    { press: true, button: c.x11, ...onDisplay(c.from) },
    { press: false, button: c.x11, ...onDisplay(c.to || c.from) },
  ]);
  let seen;
  await waitFor(() => `the clicks and wheel steps (seen ${JSON.stringify(seen)})`, async () => {
    ({ buttons: seen } = await x({ cmd: 'buttons' }));
    return seen.filter((b) => b.button === 5 && b.press).length >= 2 && seen.length >= want.length + 4;
  }, 10000);
  const clickEvents = seen.filter((b) => b.button <= 3);
  assert.equal(clickEvents.length, want.length, JSON.stringify(seen));
  clickEvents.forEach((b, i) => {
    assert.equal(b.press, want[i].press);
    assert.equal(b.button, want[i].button);
    assert.ok(Math.abs(b.x - want[i].x) <= 3 && Math.abs(b.y - want[i].y) <= 3,
      `${JSON.stringify(b)} vs ${JSON.stringify(want[i])}`);
  });
  assert.deepEqual(seen.filter((b) => b.button >= 4).map((b) => b.button), [5, 5, 5, 5]);

  // The last click gave the page's keyboard focus to the picture.
  await current.keyboard.type('héllo 日本');
  await current.keyboard.press('Enter');
  let typed;
  await waitFor(() => `the typed text (got ${JSON.stringify(typed)})`, async () => {
    ({ text: typed } = await x({ cmd: 'typed' }));
    return typed === 'héllo 日本\n';
  }, 10000);

  await current.fill('#paste-text', 'Grüße');
  await current.click('#paste-send');
  await waitFor('the pasted text', async () => (await x({ cmd: 'typed' })).text === 'héllo 日本\nGrüße', 10000);
});

test('a copy request returns the X client\'s selected text', async () => {
  await x({ cmd: 'clipboard', text: 'what was copied before', selection: 'the selected words 選択' });
  await current.click('#copy-request');
  await current.waitForFunction(() => document.getElementById('clipboard').value === 'the selected words 選択',
    null, { timeout: 10000 });
  assert.equal(await current.isEnabled('#copy-local'), true);
});

test('both monitors are listed, and switching changes the decoded frame and the current display', async () => {
  let list;
  await waitFor('two displays in the list', async () => (list = await displayButtons(current)).length === 2);
  assert.deepEqual(list.map(({ name, meta, showing }) => ({ name, meta, showing })), [
    { name: LEFT.name, meta: `${LEFT.width} × ${LEFT.height} · main`, showing: true },
    { name: RIGHT.name, meta: `${RIGHT.width} × ${RIGHT.height}`, showing: false },
  ]);
  const [left, right] = list;
  assert.notEqual(left.id, right.id);

  await current.click(`#displays button[data-id="${right.id}"]`);
  await waitForVideo(current, RIGHT.width, RIGHT.height);
  await waitFor('the right monitor marked as showing', async () => {
    const now = await displayButtons(current);
    return now.find((d) => d.showing)?.id === right.id;
  });
  await waitForRectangle(current, GREEN, { x: GREEN.x - RIGHT.x, y: GREEN.y - RIGHT.y });
  assert.equal(await findColour(current, RED.test), null);
  await snapshot(current, 'second-display');

  // Input now lands on the right monitor.
  const p = await pagePoint(current, 0.5, 0.5);
  await current.mouse.move(p.x, p.y, { steps: 2 });
  await waitFor('the X pointer on the right monitor', async () => {
    const at = await x({ cmd: 'pointer' });
    return Math.abs(at.x - (RIGHT.x + RIGHT.width / 2)) <= 3 && Math.abs(at.y - RIGHT.height / 2) <= 3;
  }, 10000);

  await current.click(`#displays button[data-id="${left.id}"]`);
  await waitForVideo(current, LEFT.width, LEFT.height);
  await waitForRectangle(current, RED, { x: RED.x, y: RED.y });
});

test('a wrong secret: the host closes the connection and the page says so', async () => {
  const pairing = JSON.parse(host.pairingText);
  const wrong = JSON.stringify({ ...pairing, s: `${pairing.s.slice(0, -1)}${pairing.s.endsWith('A') ? 'B' : 'A'}` });
  const page = await viewers.openViewer();
  await connectViewer(page, { pairingText: wrong, address });
  await waitForStatus(page, 'failed');
  const status = await statusOf(page);
  assert.equal(status.title, 'Wrong pairing secret');
  assert.match(status.message, /refused the pairing secret/);
  await snapshot(page, 'wrong-secret');
  // The served viewer is not disturbed.
  assert.equal((await statusOf(current)).state, 'connected');
  await page.context().close();
});

test('a second viewer replaces the first, which is told it lost the connection; Reconnect takes over again',
  async () => {
    const first = current;
    const second = await viewers.openViewer();
    await connectAndWatch(second);
    await waitForStatus(first, 'failed');
    const status = await statusOf(first);
    assert.equal(status.title, 'Connection lost');
    assert.match(status.message, /another viewer took over/);
    assert.equal(await first.isVisible('#reconnect'), true);
    await snapshot(first, 'connection-lost');

    await first.click('#reconnect');
    await waitForStatus(first, 'connected', 30000);
    await waitForVideo(first, LEFT.width, LEFT.height);
    await waitForStatus(second, 'failed');
    assert.equal((await statusOf(second)).title, 'Connection lost');
    current = first;
    await second.context().close();
  });
