// The viewer page's relay path in Chromium against a relay of its own (the real orvane-relay,
// without TURN), with no host: what the page says while it waits, when the relay has no TURN
// server for a TURN-only viewer, when another viewer takes the room over, and when the relay is
// not there. A second relay with TURN shows that a viewer arriving before the host gets its
// credentials once the host joins (the relay issues them only while the host is in the room).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { checks, requirePrerequisites } from './support/prerequisites.mjs';

requirePrerequisites([checks.playwright(), checks.chromium(), checks.file('ORVANE_RELAY_BIN')]);
const { unusedPort, waitFor } = await import('./support/host_rig.mjs');
const { startViewerRig, statusOf, waitForStatus } = await import('./support/viewer_page.mjs');
const { sessionIdOf } = await import('./support/relay_log.mjs');

const SECRET = 'cmVsYXktcGFnZS1zZWNyZXQ';

let rig;
let relay;
let relayOutput = '';
let turnRelay;
let dir;
let relayUrl;
let turnRelayUrl;

// Starts the relay program with `args` and resolves to its base URL.
async function startRelay(name, args, onOutput) {
  const portFile = join(dir, `${name}.port`);
  const child = spawn(process.env.ORVANE_RELAY_BIN,
    ['--listen', '127.0.0.1', '--port', '0', '--port-file', portFile, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const record = (d) => { output += d; onOutput?.(d); };
  child.stdout.on('data', record);
  child.stderr.on('data', record);
  await waitFor(() => `the relay to listen (output: ${output})`, () => {
    try {
      return readFileSync(portFile, 'utf8').trim();
    } catch {
      return null;
    }
  });
  return { child, url: `ws://127.0.0.1:${readFileSync(portFile, 'utf8').trim()}` };
}

before(async () => {
  dir = mkdtempSync(join(process.env.ORVANE_TEST_RUN_DIR || tmpdir(), 'orvane-relay-page-'));
  ({ child: relay, url: relayUrl } = await startRelay('plain', [], (d) => { relayOutput += d; }));
  // Credentials for a TURN server that is never contacted: only who gets them matters here.
  const turnSecretFile = join(dir, 'turn-secret');
  writeFileSync(turnSecretFile, 'relay-page-turn-secret', { mode: 0o600 });
  ({ child: turnRelay, url: turnRelayUrl } = await startRelay('turn',
    ['--turn-url', 'turn:127.0.0.1:9', '--turn-secret-file', turnSecretFile]));
  rig = await startViewerRig();
});

after(async () => {
  await rig?.close();
  relay?.kill();
  turnRelay?.kill();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

async function connectThroughRelay(page, { u = relayUrl, turnOnly = false } = {}) {
  await page.fill('#pairing', JSON.stringify({ n: 'Away', s: SECRET, u, v: 1 }));
  await page.check('#path-relay');
  await page.setChecked('#turn-only', turnOnly);
  await page.click('#connect');
}

const overlayText = (page) => page.textContent('#overlay-text');

test('without a host, the page waits in the room and says the host has not joined', async () => {
  const page = await rig.openViewer();
  await connectThroughRelay(page);
  await waitForStatus(page, 'waiting');
  await page.waitForFunction(() => /has not joined the relay yet/.test(
    document.getElementById('overlay-text').textContent), null, { timeout: 10000 });
  // The credentials request was answered (503 here) and readable across origins; the page went
  // on without TURN.
  await waitFor('the relay to log the viewer', () => /viewer joined [0-9a-f]{32}/.test(relayOutput));
  assert.match(relayOutput, /503 for POST \/v1\/rdp\/[0-9a-f]{32}\/turn-credentials/);
  assert.equal((await statusOf(page)).text, 'Waiting for the host…');

  // A second viewer of the same pairing takes the room over; the first is told so.
  const second = await rig.openViewer();
  await connectThroughRelay(second);
  await waitForStatus(second, 'waiting');
  await waitForStatus(page, 'failed');
  const status = await statusOf(page);
  assert.equal(status.title, 'Connection lost');
  assert.match(status.message, /Another viewer joined through the relay/);
  assert.equal(await page.isVisible('#reconnect'), true);
  await page.context().close();
  await second.context().close();
});

test('what the page says when the relay cannot serve it', async (t) => {
  const cases = [
    {
      name: 'TURN only, but the relay has no TURN server',
      options: { turnOnly: true },
      title: 'No TURN server',
      says: /HTTP 503.*only through a TURN server/,
    },
    {
      name: 'nothing listens at the relay address',
      options: { u: `ws://127.0.0.1:${await unusedPort()}` },
      title: 'Relay unreachable',
      says: /Cannot reach the relay at 127\.0\.0\.1:\d+/,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await rig.openViewer();
      const sockets = [];
      page.on('websocket', (ws) => sockets.push(ws.url()));
      await connectThroughRelay(page, c.options);
      await waitForStatus(page, 'failed');
      const status = await statusOf(page);
      assert.equal(status.title, c.title);
      assert.match(status.message, c.says);
      assert.deepEqual(sockets, [], 'no room is joined without what the viewer asked for');
      assert.ok(!(await page.evaluate(() => document.body.innerText)).includes(SECRET));
      await page.context().close();
    });
  }
});

test('a TURN-only viewer that arrives before the host gets credentials once the host joins', async () => {
  const page = await rig.openViewer();
  const answers = [];
  page.on('response', (r) => {
    if (r.url().endsWith('/turn-credentials') && r.request().method() === 'POST') answers.push(r.status());
  });
  await connectThroughRelay(page, { u: turnRelayUrl, turnOnly: true });
  await waitForStatus(page, 'waiting');
  assert.deepEqual(answers, [403], 'no credentials while the room has no host');

  // A host joins the room (from another page: the relay accepts the bearer as a subprotocol).
  const hostPage = await rig.openViewer();
  const room = `${turnRelayUrl}/v1/rdp/${sessionIdOf(SECRET)}/ws?role=host`;
  await hostPage.evaluate(([url, secret]) => new Promise((resolve, reject) => {
    window.hostSocket = new WebSocket(url, ['orvane-bearer', secret]);
    window.hostSocket.onopen = resolve;
    window.hostSocket.onclose = () => reject(new Error('the relay refused the host'));
  }), [room, SECRET]);

  await waitFor(() => `a second credentials request (answers ${answers})`, () => answers.length === 2);
  assert.deepEqual(answers, [403, 200]);
  await page.waitForFunction(() => /The host is there/.test(document.getElementById('overlay-text').textContent),
    null, { timeout: 10000 });
  assert.notEqual((await statusOf(page)).state, 'failed');
  await hostPage.context().close();
  await page.context().close();
});
