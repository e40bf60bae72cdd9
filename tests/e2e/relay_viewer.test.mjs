// End to end through the cloud relay: the relay and coturn of scripts/test.sh, a real
// `orvane --headless` whose cloud loop joins its room, and the viewer page in headless Chromium
// taking the relay path with TURN only. Then a LAN viewer takes over (LAN has priority), and a
// host whose secret does not open its room retries with growing waits. What the relay sees is
// read from its log.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { checks, requirePrerequisites } from './support/prerequisites.mjs';

const fromServices = (variable) => ({
  ok: Boolean(process.env[variable]),
  why: `${variable} is not set (the relay and coturn of scripts/test.sh are needed)`,
});
requirePrerequisites([
  checks.playwright(), checks.chromium(), checks.file('ORVANE_BIN'),
  checks.tools('Xvfb', 'dbus-daemon', 'dbus-send', 'gnome-keyring-daemon'),
  fromServices('ORVANE_TEST_RELAY_URL'), fromServices('ORVANE_TEST_TURN_URL'),
  fromServices('ORVANE_TEST_RELAY_LOG'),
]);
const { HostRig, waitFor } = await import('./support/host_rig.mjs');
const { connectViewer, startViewerRig, statusOf, waitForStatus } = await import('./support/viewer_page.mjs');
const { RelayLog, sessionIdOf } = await import('./support/relay_log.mjs');

const ARTIFACTS = new URL('./artifacts/', import.meta.url);
const SCREEN = { width: 1280, height: 720 };
const RELAY_URL = process.env.ORVANE_TEST_RELAY_URL;
const TURN_URL = process.env.ORVANE_TEST_TURN_URL;

let rig;
let viewers;
let host;
let hostProcess;  // the first host's process, with its output
let pairing;
let sid;
let relayLog;
let relayPage;
const pageUrls = [];  // every request and WebSocket URL the pages opened

before(async () => {
  relayLog = new RelayLog(process.env.ORVANE_TEST_RELAY_LOG);
  rig = new HostRig();
  await rig.startXvfb(SCREEN.width, SCREEN.height);
  await rig.startKeyring();
  [host, viewers] = await Promise.all([
    rig.startHost(process.env.ORVANE_BIN, { relayUrl: RELAY_URL }), startViewerRig()]);
  hostProcess = rig.host;
  pairing = JSON.parse(host.pairingText);
  sid = sessionIdOf(pairing.s);
});

after(async () => {
  relayLog?.close();
  await viewers?.close();
  await rig?.stop();
});

// A viewer page whose RTCPeerConnections are kept in window.peers (with the configuration each
// was made with), so the test can read their stats; the page itself is unchanged.
async function openRecordedViewer() {
  const context = await viewers.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => {
    const Native = window.RTCPeerConnection;
    window.peers = [];
    window.RTCPeerConnection = class extends Native {
      constructor(configuration) {
        super(configuration);
        window.peers.push({ pc: this, configuration });
      }
    };
  });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
  page.on('request', (r) => pageUrls.push(r.url()));
  page.on('websocket', (ws) => pageUrls.push(ws.url()));
  await page.goto(viewers.url);
  return page;
}

async function connectThroughRelay(page) {
  await page.fill('#pairing', host.pairingText);
  await page.check('#path-relay');
  await page.check('#turn-only');
  await page.click('#connect');
}

// What the latest peer connection of the page reports: its configuration, the local candidate
// of the selected pair, and the video frames decoded.
const peerReport = (page) => page.evaluate(async () => {
  const { pc, configuration } = window.peers.at(-1);
  const stats = [...(await pc.getStats()).values()];
  const byId = new Map(stats.map((s) => [s.id, s]));
  const transport = stats.find((s) => s.type === 'transport' && s.selectedCandidatePairId);
  const pair = transport && byId.get(transport.selectedCandidatePairId);
  const video = stats.find((s) => s.type === 'inbound-rtp' && s.kind === 'video');
  return {
    configuration,
    connectionState: pc.connectionState,
    pairState: pair?.state,
    local: pair && byId.get(pair.localCandidateId),
    remote: pair && byId.get(pair.remoteCandidateId),
    framesDecoded: video?.framesDecoded ?? 0,
  };
});

async function waitForFrames(page, atLeast) {
  let report;
  await waitFor(() => `${atLeast} decoded frames (last report ${JSON.stringify(report)})`, async () => {
    report = await peerReport(page);
    return report.framesDecoded >= atLeast;
  }, 30000);
  return report;
}

async function snapshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: new URL(`${name}.png`, ARTIFACTS).pathname });
}

const hostJoins = () => relayLog.matching(new RegExp(`relay: host joined ${sid}$`));

test('the host\'s cloud loop joins its room; a relay viewer decodes video through TURN', async () => {
  // The host may have joined before the log was followed: then it is in the room already and a
  // viewer that joins sees it at once.
  relayPage = await openRecordedViewer();
  await connectThroughRelay(relayPage);
  await waitForStatus(relayPage, 'connected', 30000);
  await relayPage.waitForFunction(() => document.getElementById('video').videoWidth > 0, null,
    { timeout: 30000 });

  const report = await waitForFrames(relayPage, 30);
  assert.equal(report.configuration.iceTransportPolicy, 'relay');
  const turn = report.configuration.iceServers.find((s) => s.urls.some((u) => u.startsWith('turn:')));
  assert.ok(turn, JSON.stringify(report.configuration));
  assert.deepEqual(turn.urls, [TURN_URL]);
  // Credentials of the TURN REST scheme, issued by the relay for this room.
  assert.match(turn.username, new RegExp(`^\\d+:${sid}$`));
  assert.ok(turn.credential);
  assert.equal(report.pairState, 'succeeded', JSON.stringify(report));
  assert.equal(report.local.candidateType, 'relay', JSON.stringify(report));

  assert.equal((await statusOf(relayPage)).text, 'Connected');
  assert.ok(relayLog.matching(new RegExp(`relay: viewer joined ${sid}$`)).length >= 1, relayLog.text());
  await waitFor('the host\'s connected status line', () =>
    hostProcess.lines.some((l) => l === 'status: Connected (viewer)'));
  await snapshot(relayPage, 'relay-connected');
});

test('a relay viewer that leaves and comes back is served again', async () => {
  const peersBefore = await relayPage.evaluate(() => window.peers.length);
  await relayPage.click('#disconnect');
  await waitFor('the host to see the viewer leave', () =>
    /viewer gone \(cloud\): peer-left/.test(hostProcess.stderr));
  assert.equal((await peerReport(relayPage)).connectionState, 'closed');

  await relayPage.click('#reconnect');
  await waitForStatus(relayPage, 'connected', 30000);
  assert.equal(await relayPage.evaluate(() => window.peers.length), peersBefore + 1);
  const report = await waitForFrames(relayPage, 30);
  assert.equal(report.local.candidateType, 'relay', JSON.stringify(report));
});

test('a LAN viewer replaces the relay viewer, and the host rejoins the relay at once', async () => {
  // The old connection ends either before the new one arrives, or is replaced by it.
  const hostLeft = new RegExp(`relay: host (left|replaced by a newer connection in) ${sid}$`);
  const leavesBefore = relayLog.matching(hostLeft).length;
  const joinsBefore = hostJoins().length;

  const lanPage = await viewers.openViewer();
  await connectViewer(lanPage, { pairingText: host.pairingText, address: `127.0.0.1:${host.port}` });
  await waitForStatus(lanPage, 'connected', 30000);
  await lanPage.waitForFunction(() => document.getElementById('video').videoWidth > 0, null, { timeout: 30000 });

  // The relay viewer was told the host left, and its peer is closed.
  await waitForStatus(relayPage, 'failed');
  const status = await statusOf(relayPage);
  assert.equal(status.title, 'Connection lost');
  assert.match(status.message, /viewer on its own network took over/);
  assert.equal((await peerReport(relayPage)).connectionState, 'closed');
  await snapshot(relayPage, 'relay-replaced');

  await waitFor('the host\'s replacement log line', () =>
    /viewer on local replacing existing cloud/.test(hostProcess.stderr));
  // The host closed its relay connection for the LAN viewer and opened a fresh one at once: a
  // reconnection after a served viewer does not wait, while the shortest backoff wait is 1 s.
  let left;
  let joined;
  await waitFor(() => `the host to leave and rejoin the room (relay log: ${relayLog.text()})`, () => {
    left = relayLog.matching(hostLeft)[leavesBefore];
    joined = hostJoins()[joinsBefore];
    return left && joined;
  });
  console.log(`# the host rejoined the relay ${joined.at - left.at} ms after leaving it`);
  assert.ok(joined.at - left.at < 1000, `rejoined ${joined.at - left.at} ms after leaving`);

  // Back in the room, the host ignores a relay viewer while the LAN viewer is served.
  await relayPage.click('#reconnect');
  await waitForStatus(relayPage, 'waiting');
  await waitFor('the host to ignore the relay viewer', () =>
    /ignoring cloud viewer; local peer already active/.test(hostProcess.stderr));
  await relayPage.waitForFunction(() =>
    /The host is there/.test(document.getElementById('overlay-text').textContent), null, { timeout: 10000 });
  assert.equal((await statusOf(lanPage)).state, 'connected');
  await snapshot(relayPage, 'relay-waiting-behind-lan');

  await relayPage.click('#disconnect');
  await lanPage.context().close();
});

test('the relay refuses a secret that does not open the room; the host retries after 1, 2, 4, 8 s', async () => {
  await hostProcess.stop();
  // The host's relay base leads into another pairing's room: the relay refuses the host's secret
  // there. What the host appends to the base lands in a query parameter the relay ignores.
  const otherSid = sessionIdOf(randomBytes(16).toString('base64url'));
  const refusal = new RegExp(`relay: 401 for GET /v1/rdp/${otherSid}/ws$`);
  const second = await rig.startHost(process.env.ORVANE_BIN, {
    relayUrl: `${RELAY_URL}/v1/rdp/${otherSid}/ws?role=host&rest=`, home: join(rig.dir, 'refused-host'),
  });
  assert.ok(second.port > 0);

  const expected = [1000, 2000, 4000, 8000];
  let refusals = [];
  await waitFor(() => `${expected.length + 1} refused attempts (relay log: ${relayLog.text()})`, () => {
    refusals = relayLog.matching(refusal);
    return refusals.length > expected.length;
  }, 60000);
  const gaps = refusals.slice(1, expected.length + 1).map((r, i) => r.at - refusals[i].at);
  console.log(`# gaps between refused attempts: ${gaps.join(', ')} ms`);
  gaps.forEach((gap, i) => {
    assert.ok(gap >= 0.8 * expected[i], `gap ${i + 1} was ${gap} ms, expected about ${expected[i]} ms`);
    if (i > 0) assert.ok(gap > gaps[i - 1], `gaps do not grow: ${gaps.join(', ')}`);
  });
  // The host keeps running (and serving the LAN) meanwhile.
  assert.equal(rig.host.exited, null);
});

test('the pairing secret appears in no URL, relay log line or page text', async () => {
  const secret = pairing.s;
  assert.ok(pageUrls.some((u) => u.includes(`/v1/rdp/${sid}/`)), pageUrls.join('\n'));
  for (const url of pageUrls) assert.ok(!url.includes(secret), url);
  assert.ok(!readFileSync(process.env.ORVANE_TEST_RELAY_LOG, 'utf8').includes(secret));
  for (const p of [hostProcess, rig.host]) assert.ok(!p.stderr.includes(secret));
  const visible = await relayPage.evaluate(() => document.body.innerText);
  assert.ok(!visible.includes(secret));
});
