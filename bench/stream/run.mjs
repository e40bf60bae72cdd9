// Streaming benchmark: the real `orvane --headless` against the reference pipeline
// (stream_reference), one after the other on the same private 1920x1080 Xvfb with the same
// moving pattern (stream_pattern), each watched by headless Chromium. Run through bench/run.sh.
// Environment: ORVANE_BIN, ORVANE_BENCH_PATTERN, ORVANE_BENCH_REFERENCE, ORVANE_BENCH_PLUGIN_DIR,
// ORVANE_BENCH_INPUT (input_bench, optional), ORVANE_BENCH_OUT (JSON results, optional),
// ORVANE_BENCH_SIDES ("orvane,reference" by default), ORVANE_BENCH_QUICK.
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';

import { HostRig, waitFor } from '../../tests/e2e/support/host_rig.mjs';
import { launchChromium } from '../../tests/e2e/support/viewer_page.mjs';
import {
  OrvaneSide, ReferenceSide, log, openPage, sleep, summary,
} from './harness.mjs';

// ORVANE_BENCH_QUICK=1: a smoke run of the harness itself, too short for figures.
const QUICK = process.env.ORVANE_BENCH_QUICK === '1';
const MOVING_WINDOW_S = QUICK ? 3 : 15;
const STATIC_WINDOW_S = QUICK ? 2 : 12;
// Static samples span 2 s: a clock tick (10 ms) is then 0.5 % of a core, not 1 %.
const STATIC_SAMPLE_S = QUICK ? 1 : 2;
const SETTLE_MS = QUICK ? 500 : 2000;
const CONNECTS = QUICK ? 2 : 20;
const CLK_TCK = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim()) || 100;

// utime + stime of a process, in milliseconds.
function cpuMs(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / CLK_TCK;
}

// Frames whose first RTP packet left the payloader: [wall ms, latency µs] per line of the tracer.
function tracerFrames(file) {
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => l.split(' ').map(Number));
}

// --- one side's measurement ---

async function measureSide(side, { page, x, xvfbPid, rtpLog }) {
  const result = { name: side.name };
  await x({ cmd: 'move' });
  await side.start();
  log(`${side.name}: started (pid ${side.pid})`);
  await side.connect(page);
  await waitFor(`${side.name}: first frame`, () => page.evaluate(() => window.bench.firstFrameAt !== null), 30000);

  // Moving content: CPU per streamed frame, drawn -> decoded, capture -> RTP.
  await sleep(SETTLE_MS);
  await page.evaluate(() => {
    Object.assign(window.bench, { latencies: [], received: [], presented: [], unreadable: 0, measuring: true });
  });
  const perFrame = [];
  const xPerFrame = [];
  let cpuTotal = 0;
  let xTotal = 0;
  let framesTotal = 0;
  const receiver0 = await page.evaluate(() => window.receiverStats());
  const windowStart = Date.now();
  let last = { at: windowStart, cpu: cpuMs(side.pid), x: cpuMs(xvfbPid) };
  for (let i = 0; i < MOVING_WINDOW_S; i++) {
    await sleep(1000 - ((Date.now() - windowStart) % 1000));
    const now = { at: Date.now(), cpu: cpuMs(side.pid), x: cpuMs(xvfbPid) };
    const frames = tracerFrames(rtpLog).filter(([wall]) => wall >= last.at && wall < now.at).length;
    if (frames > 0) {
      perFrame.push((now.cpu - last.cpu) / frames);
      xPerFrame.push((now.x - last.x) / frames);
    }
    cpuTotal += now.cpu - last.cpu;
    xTotal += now.x - last.x;
    framesTotal += frames;
    last = now;
  }
  const receiver1 = await page.evaluate(() => window.receiverStats());
  const delta = (k) => receiver1[k] - receiver0[k];
  const decoded = delta('framesDecoded');
  const frameSize = await page.evaluate(() => window.frameSize());
  const seen = await page.evaluate(() => {
    window.bench.measuring = false;
    const { latencies, received, presented, unreadable } = window.bench;
    return { latencies, received, presented, unreadable };
  });
  const rtp = tracerFrames(rtpLog).filter(([wall]) => wall >= windowStart && wall < last.at).map(([, us]) => us / 1000);
  const seconds = (last.at - windowStart) / 1000;
  result.moving = {
    seconds, frameSize, framesStreamed: framesTotal, framesDecoded: decoded, fps: framesTotal / seconds,
    cpuMsPerFrame: { ...summary(perFrame), mean: cpuTotal / framesTotal },
    cpuCorePercent: (cpuTotal / (seconds * 1000)) * 100,
    xserverMsPerFrame: { ...summary(xPerFrame), mean: xTotal / framesTotal },
    drawnToDecodedMs: { ...summary(seen.latencies), unreadable: seen.unreadable },
    drawnToReceivedMs: summary(seen.received),
    drawnToPresentedMs: summary(seen.presented),
    captureToRtpMs: summary(rtp),
    chromiumDecodeMs: (delta('totalDecodeTime') * 1000) / decoded,
    chromiumJitterBufferMs: (delta('jitterBufferDelay') * 1000) / delta('jitterBufferEmittedCount'),
  };
  log(`${side.name}: moving ${JSON.stringify(result.moving)}`);

  // Static screen: share of one core.
  await x({ cmd: 'static' });
  await sleep(SETTLE_MS);
  const staticSamples = [];
  const staticStart = Date.now();
  last = { at: staticStart, cpu: cpuMs(side.pid) };
  const cpuStatic0 = last.cpu;
  for (let i = 0; i < STATIC_WINDOW_S / STATIC_SAMPLE_S; i++) {
    await sleep(STATIC_SAMPLE_S * 1000 - ((Date.now() - staticStart) % (STATIC_SAMPLE_S * 1000)));
    const now = { at: Date.now(), cpu: cpuMs(side.pid) };
    staticSamples.push(((now.cpu - last.cpu) / (now.at - last.at)) * 100);
    last = now;
  }
  result.static = {
    corePercent: { ...summary(staticSamples), mean: ((last.cpu - cpuStatic0) / (last.at - staticStart)) * 100 },
    framesStreamed: tracerFrames(rtpLog).filter(([wall]) => wall >= staticStart && wall < last.at).length,
  };
  log(`${side.name}: static ${JSON.stringify(result.static)}`);
  await x({ cmd: 'move' });

  // Connects: viewer ready -> offer, viewer ready -> first decoded frame.
  await side.disconnect(page);
  await sleep(1000);
  const toOffer = [];
  const toFrame = [];
  for (let i = 0; i < CONNECTS; i++) {
    const t = await side.connect(page);
    toOffer.push(t.offer - t.ready);
    const first = await waitFor(`${side.name}: first frame of connect ${i + 1}`,
      () => page.evaluate(() => window.bench.firstFrameAt), 15000);
    toFrame.push(first - t.readyWall);
    await side.disconnect(page);
    await sleep(500);
  }
  result.connects = { readyToOfferMs: summary(toOffer), readyToFirstFrameMs: summary(toFrame) };
  log(`${side.name}: connects ${JSON.stringify(result.connects)}`);
  await side.stop();
  return result;
}

function inputFigures(bin) {
  if (!bin || !existsSync(bin)) return null;
  const r = spawnSync(bin, ['--benchmark_format=json'], { encoding: 'utf8', maxBuffer: 1 << 24 });
  if (r.status !== 0) {
    log(`input_bench failed: ${r.stderr.slice(-500)}`);
    return null;
  }
  const report = JSON.parse(r.stdout);
  // The benchmark's cases, in its argument order.
  const names = ['mouse-move', 'mouse-click', 'key "Enter"', 'text "é"'];
  return report.benchmarks.map((b) => {
    const kind = /kind:(\d+)/.exec(b.name);
    return { name: kind ? names[Number(kind[1])] ?? b.name : b.name, medianUs: b.median_us, p95Us: b.p95_us };
  });
}

// --- the table ---

const fmt = (v, digits = 1) => (Number.isFinite(v) ? v.toFixed(digits) : '–');
const ratio = (a, b) => (Number.isFinite(a) && Number.isFinite(b) && b > 0 ? (a / b).toFixed(2) : '–');

function table(results, input, load) {
  const o = results.find((r) => r.name === 'orvane');
  const ref = results.find((r) => r.name === 'reference');
  const rows = [];
  const row = (figure, get, target, met, digits = 1) => {
    const os = o ? get(o) : {};
    const rs = ref ? get(ref) : {};
    rows.push(`| ${figure} | ${fmt(os.median, digits)} | ${fmt(os.p95, digits)} | ${fmt(rs.median, digits)} | ${fmt(rs.p95, digits)} | ${ratio(os.median, rs.median)} | ${target} | ${o ? met(os, rs) : '–'} |`);
  };
  const yes = (ok) => (ok ? 'met' : 'NOT met');
  row('host CPU per streamed frame, moving (ms)', (r) => r.moving.cpuMsPerFrame, '≤ 0.6 × reference',
    (os, rs) => `${yes(os.median <= 0.6 * rs.median)} (${ratio(os.median, rs.median)}×)`, 2);
  row('host CPU, static screen (% of a core)', (r) => r.static.corePercent, '≤ 3 %',
    (os) => `p50 ${yes(os.median <= 3)}, p95 ${yes(os.p95 <= 3)}`, 2);
  row('capture → RTP packet out (ms)', (r) => r.moving.captureToRtpMs, 'p95 ≤ 15 ms', (os) => yes(os.p95 <= 15), 2);
  row('frame drawn → decoded in Chromium (ms)', (r) => r.moving.drawnToDecodedMs, 'p50 ≤ 25, p95 ≤ 40',
    (os) => `p50 ${yes(os.median <= 25)}, p95 ${yes(os.p95 <= 40)}`, 0);
  row('viewer ready → offer sent (ms)', (r) => r.connects.readyToOfferMs, '≤ 30 ms',
    (os) => `p50 ${yes(os.median <= 30)}, p95 ${yes(os.p95 <= 30)}`, 1);
  row('viewer ready → first decoded frame (ms)', (r) => r.connects.readyToFirstFrameMs, 'p50 ≤ 250 ms',
    (os) => yes(os.median <= 250), 0);
  for (const b of input || []) {
    rows.push(`| input ${b.name} → X request flushed (µs) | ${fmt(b.medianUs, 0)} | ${fmt(b.p95Us, 0)} | – | – | – | p95 ≤ 1000 µs | ${yes(b.p95Us <= 1000)} |`);
  }
  const extra = results.map((r) => `${r.name}: ${r.moving.frameSize}, ${fmt(r.moving.fps)} frames/s streamed, ${r.moving.framesDecoded} decoded in ${fmt(r.moving.seconds)} s, ` +
    `${fmt(r.moving.cpuCorePercent, 0)} % of a core while moving (mean ${fmt(r.moving.cpuMsPerFrame.mean, 2)} ms/frame), ` +
    `X server ${fmt(r.moving.xserverMsPerFrame.median, 2)} ms/frame, static mean ${fmt(r.static.corePercent.mean, 2)} %, ` +
    `${r.static.framesStreamed} frames streamed while static, ${r.moving.drawnToDecodedMs.n} stamps read (${r.moving.drawnToDecodedMs.unreadable} unreadable); ` +
    `drawn → last RTP packet received p50 ${fmt(r.moving.drawnToReceivedMs.median)} / p95 ${fmt(r.moving.drawnToReceivedMs.p95)} ms, ` +
    `→ handed to the compositor p50 ${fmt(r.moving.drawnToPresentedMs.median)} / p95 ${fmt(r.moving.drawnToPresentedMs.p95)} ms; ` +
    `Chromium's means: ${fmt(r.moving.chromiumJitterBufferMs)} ms in the jitter buffer, ${fmt(r.moving.chromiumDecodeMs)} ms decoding`);
  return [
    '| figure | Orvane median | Orvane p95 | reference median | reference p95 | ratio (median) | target | verdict |',
    '|---|---|---|---|---|---|---|---|',
    ...rows,
    '',
    ...extra,
    `load average (1 min) before / after: ${load.before} / ${load.after}`,
  ].join('\n');
}

// --- main ---

const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
const load = { before: loadavg() };
const sides = (process.env.ORVANE_BENCH_SIDES || 'orvane,reference').split(',');
// A timeout's SIGTERM ends the run through 'exit', where the rig kills what it started.
process.once('SIGTERM', () => process.exit(143));
const rig = new HostRig();
const results = [];
let browser;
try {
  const display = await rig.startXvfb(1920, 1080);
  const xvfbPid = rig.children[0].proc.pid;
  rig.busAddress = 'unix:path=/nonexistent/orvane-bench';  // no keyring: the host keeps its secret in memory
  const rtpBase = join(rig.dir, 'rtp');
  Object.assign(process.env, {
    GST_PLUGIN_PATH: process.env.ORVANE_BENCH_PLUGIN_DIR,
    GST_TRACERS: 'rtpout',
    GST_REGISTRY: join(rig.dir, 'gst-registry.bin'),
    // No system bus either: no DNS-SD advertisement leaves this machine.
    DBUS_SYSTEM_BUS_ADDRESS: 'unix:path=/nonexistent/orvane-bench-system',
  });
  const x = await rig.startXClient(process.env.ORVANE_BENCH_PATTERN);
  browser = await launchChromium();
  const page = await openPage(browser);
  for (const name of sides) {
    const rtpLog = `${rtpBase}-${name}.log`;
    process.env.ORVANE_BENCH_RTP_LOG = rtpLog;
    const side = name === 'orvane' ? new OrvaneSide(rig, process.env.ORVANE_BIN)
      : new ReferenceSide(process.env.ORVANE_BENCH_REFERENCE, display);
    results.push(await measureSide(side, { page, x, xvfbPid, rtpLog }));
  }
  await x({ cmd: 'quit' }).catch(() => {});
} finally {
  await browser?.close();
  await rig.stop();
}
const input = QUICK ? null : inputFigures(process.env.ORVANE_BENCH_INPUT);
load.after = loadavg();
const report = table(results, input, load);
console.log(report);
if (process.env.ORVANE_BENCH_OUT) {
  writeFileSync(process.env.ORVANE_BENCH_OUT, JSON.stringify({ results, input, load, at: new Date().toISOString() }, null, 2));
}
