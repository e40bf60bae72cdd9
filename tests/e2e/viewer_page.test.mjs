// The viewer page in Chromium against scripted hosts: the handshake in the real page, checked
// against an independent HMAC, and what the page says for each way a connection can fail.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { createServer } from 'node:net';

import { checks, requirePrerequisites } from './support/prerequisites.mjs';

requirePrerequisites([checks.playwright(), checks.chromium()]);
const { connectViewer, startViewerRig, statusOf, waitForStatus } = await import('./support/viewer_page.mjs');

const SECRET = 'q3Jx9_Lm-2TzVb8wKcY0Ea';
const PAIRING = JSON.stringify({ n: 'Test host', s: SECRET, u: 'ws://127.0.0.1:9/relay', v: 1 });
const hmac = (secret, label, hostNonce, viewerNonce) =>
  createHmac('sha256', secret).update(`${label}|${hostNonce}|${viewerNonce}`).digest('base64');
const VIEWER_LABEL = 'qap-xaure-i3-smmajm';
const HOST_LABEL = 'amh-hdbkr-s7-vdwl';

// Polls `check` for up to five seconds; whether it came true.
async function eventually(check) {
  for (let i = 0; i < 100; i++) {
    if (check()) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return check();
}

let rig;
before(async () => { rig = await startViewerRig(); });
after(async () => { await rig?.close(); });

test('the page computes the known-answer proofs in Chromium', async () => {
  const page = await rig.openViewer();
  const proofs = await page.evaluate(async () => {
    const auth = await import('./js/local_auth.js');
    const hn = 'AAECAwQFBgcICQoLDA0ODw==';
    const vn = '8J+Mj/7+/f38+/r5+Pf29Q==';
    return [
      await auth.proof('q3Jx9_Lm-2TzVb8wKcY0Ea', auth.VIEWER_LABEL, hn, vn),
      await auth.proof('q3Jx9_Lm-2TzVb8wKcY0Ea', auth.HOST_LABEL, hn, vn),
    ];
  });
  assert.deepEqual(proofs, ['roue5ZqJ9JOoXrHKegO1aslogTFwF9I4bGk+O+94hiQ=',
    'WCLvI8ZPyNXfjCoj2oU/GTktPoSOJXw53Qg1vEh6qfo=']);
  await page.context().close();
});

// A scripted host on a routed WebSocket: `script(ws, frames)` plays the host's side.
async function handshakeWith(script, port) {
  const page = await rig.openViewer();
  const seen = { frames: [], closedByPage: false };
  await page.routeWebSocket(`ws://127.0.0.1:${port}/`, (ws) => {
    ws.onClose(() => { seen.closedByPage = true; });
    script(ws, seen);
  });
  await connectViewer(page, { pairingText: PAIRING, address: `127.0.0.1:${port}` });
  return { page, seen };
}

const HOST_NONCE = 'c2NyaXB0ZWQgaG9zdCBub25jZQ==';
const challenge = (ws) => ws.send(JSON.stringify({ t: 'chal', n: HOST_NONCE }));
const onResponse = (ws, seen, reply) => ws.onMessage((text) => {
  const frame = JSON.parse(text);
  seen.frames.push(frame);
  reply(frame);
});

// Proves the secret like the real host, then calls `next(ws)`.
const honestHost = (next = () => {}) => (ws, seen) => {
  challenge(ws);
  onResponse(ws, seen, (frame) => {
    if (frame.t !== 'resp') return;
    ws.send(JSON.stringify({ t: 'ok', p: hmac(SECRET, HOST_LABEL, HOST_NONCE, frame.n) }));
    next(ws);
  });
};

test('an honest host is accepted; the viewer\'s proof checks out independently', async () => {
  const { page, seen } = await handshakeWith(honestHost(), 41001);
  await waitForStatus(page, 'negotiating');
  const [resp] = seen.frames;
  assert.deepEqual(Object.keys(resp), ['t', 'n', 'p']);
  assert.equal(resp.t, 'resp');
  assert.equal(Buffer.from(resp.n, 'base64').length, 16);
  assert.equal(resp.p, hmac(SECRET, VIEWER_LABEL, HOST_NONCE, resp.n));
  assert.equal(seen.closedByPage, false);
  await page.context().close();
});

test('what the page says for each failed connection', async (t) => {
  const cases = [
    {
      name: 'host proves another secret',
      port: 41002,
      script: (ws, s) => {
        challenge(ws);
        onResponse(ws, s, (f) => ws.send(JSON.stringify({ t: 'ok', p: hmac('other', HOST_LABEL, HOST_NONCE, f.n) })));
      },
      title: 'Host not trusted',
      says: /could not prove that it holds the pairing secret/,
      pageCloses: true,
    },
    {
      name: 'host answers ok without a proof',
      port: 41003,
      script: (ws, s) => { challenge(ws); onResponse(ws, s, () => ws.send('{"t":"ok"}')); },
      title: 'Host not trusted',
      says: /could not prove/,
      pageCloses: true,
    },
    {
      name: 'host closes after the viewer\'s proof (wrong secret)',
      port: 41004,
      script: (ws, s) => { challenge(ws); onResponse(ws, s, () => ws.close()); },
      title: 'Wrong pairing secret',
      says: /refused the pairing secret/,
    },
    {
      name: 'host offers SDP the browser cannot use',
      port: 41006,
      script: honestHost((ws) => ws.send('{"type":"offer","sdp":"not a session description"}')),
      title: 'Video setup failed',
      says: /video offer could not be used/,
      pageCloses: true,
    },
    {
      name: 'first frame is no challenge',
      port: 41005,
      script: (ws) => ws.send('{"type":"waiting"}'),
      title: 'Not an Orvane host',
      says: /did not answer like an Orvane host/,
      pageCloses: true,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, seen } = await handshakeWith(c.script, c.port);
      await waitForStatus(page, 'failed');
      const status = await statusOf(page);
      assert.equal(status.title, c.title);
      assert.match(status.message, c.says);
      assert.ok(status.overlayVisible);
      assert.equal(await page.isVisible('#reconnect'), true);
      if (c.pageCloses) assert.ok(await eventually(() => seen.closedByPage), 'the page closes the socket itself');
      await page.context().close();
    });
  }
});

test('an address where nothing listens is reported as unreachable, and Reconnect tries again', async () => {
  const port = await new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port: p } = s.address();
      s.close(() => resolve(p));
    });
  });
  const page = await rig.openViewer();
  await connectViewer(page, { pairingText: PAIRING, address: `127.0.0.1:${port}` });
  await waitForStatus(page, 'failed');
  const status = await statusOf(page);
  assert.equal(status.title, 'Host unreachable');
  assert.match(status.message, new RegExp(`Cannot reach a host at 127\\.0\\.0\\.1:${port}`));

  let attempts = 0;
  await page.routeWebSocket(`ws://127.0.0.1:${port}/`, (ws) => { attempts += 1; challenge(ws); });
  await page.click('#reconnect');
  await waitForStatus(page, 'authenticating');
  assert.equal(attempts, 1);
  await page.context().close();
});

test('a pairing text or address the page cannot use is pointed out before connecting', async () => {
  const page = await rig.openViewer();
  await page.fill('#pairing', '{"s":"x","u":"https://example.org","v":1}');
  assert.match(await page.textContent('#pairing-note'), /not an Orvane pairing text/);
  await connectViewer(page, { pairingText: 'hello', address: '127.0.0.1' });
  assert.match((await statusOf(page)).title, /Check the pairing text/);
  await connectViewer(page, { pairingText: PAIRING, address: 'no such:host' });
  assert.match((await statusOf(page)).title, /Check the address/);
  await page.fill('#pairing', PAIRING);
  assert.match(await page.textContent('#pairing-note'), /Test host/);
  await page.context().close();
});
