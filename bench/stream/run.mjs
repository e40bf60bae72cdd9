// Streaming benchmark: the real `orvane --headless` against the reference pipeline
// (stream_reference), one after the other on the same private 1920x1080 Xvfb with the same
// moving pattern (stream_pattern), each watched by headless Chromium. Run through bench/run.sh.
// Environment: ORVANE_BIN, ORVANE_BENCH_PATTERN, ORVANE_BENCH_REFERENCE, ORVANE_BENCH_PLUGIN_DIR,
// ORVANE_BENCH_INPUT (input_bench, optional), ORVANE_BENCH_OUT (JSON results, optional),
// ORVANE_BENCH_SIDES ("orvane,reference" by default), ORVANE_BENCH_QUICK.
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { performance } from 'node:perf_hooks';

import { HostRig, waitFor } from '../../tests/e2e/support/host_rig.mjs';
import { launchChromium } from '../../tests/e2e/support/viewer_page.mjs';
import {
  HOST_LABEL, VIEWER_LABEL, constantTimeEqual, decodeFrame, encodeFrame, proof, randomNonce,
} from '../../viewer/web/js/local_auth.js';
import { decodeSignal, encodeAnswer } from '../../viewer/web/js/wire.js';

// ORVANE_BENCH_QUICK=1: a smoke run of the harness itself, too short for figures.
const QUICK = process.env.ORVANE_BENCH_QUICK === '1';
const MOVING_WINDOW_S = QUICK ? 3 : 15;
const STATIC_WINDOW_S = QUICK ? 2 : 12;
// Static samples span 2 s: a clock tick (10 ms) is then 0.5 % of a core, not 1 %.
const STATIC_SAMPLE_S = QUICK ? 1 : 2;
const SETTLE_MS = QUICK ? 500 : 2000;
const CONNECTS = QUICK ? 2 : 20;
const CLK_TCK = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim()) || 100;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const log = (text) => process.stderr.write(`bench: ${text}\n`);

function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
}
const summary = (values) => ({ n: values.length, median: percentile(values, 50), p95: percentile(values, 95) });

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

// --- the page: an answerer that reads the drawn time stamp back from every decoded frame ---

async function openPage(browser) {
  const page = await browser.newPage({ viewport: { width: 640, height: 360 } });
  await page.setContent('<video id="v" autoplay muted playsinline style="width:640px"></video>');
  await page.evaluate(() => {
    const BLOCK = 48;
    const BITS = 32;
    const video = document.getElementById('v');
    const canvas = document.createElement('canvas');
    canvas.width = BLOCK * BITS;
    canvas.height = 2 * BLOCK;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    // latencies: drawn -> this callback (Date.now(), the figure); received/presented: drawn -> the
    // frame's last RTP packet arrived / the frame went to the compositor (rVFC metadata).
    const bench = {
      generation: 0, firstFrameAt: null, measuring: false, latencies: [], received: [], presented: [], unreadable: 0,
    };
    window.bench = bench;

    const blockLevel = (data, i, row) => {
      let sum = 0;
      for (let y = row * BLOCK + 16; y < row * BLOCK + 32; y += 4) {
        for (let x = i * BLOCK + 16; x < i * BLOCK + 32; x += 4) {
          const o = (y * canvas.width + x) * 4;
          sum += data[o] + data[o + 1] + data[o + 2];
        }
      }
      return sum / (16 * 3);
    };
    // The low 32 bits of the drawing time, or null when the two rows disagree (a torn or smeared frame).
    const readStamp = () => {
      ctx.drawImage(video, 0, 0, canvas.width, canvas.height, 0, 0, canvas.width, canvas.height);
      const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
      let value = 0;
      for (let i = 0; i < BITS; i++) {
        const top = blockLevel(data, i, 0);
        const bottom = blockLevel(data, i, 1);
        if (Math.abs(top - 128) < 40 || Math.abs(bottom - 128) < 40 || (top > 128) === (bottom > 128)) return null;
        value = value * 2 + (top > 128 ? 1 : 0);
      }
      return value;
    };

    const watch = (generation) => {
      const onFrame = (_, meta) => {
        if (generation !== bench.generation) return;
        const now = Date.now();
        if (bench.firstFrameAt === null) bench.firstFrameAt = now;
        if (bench.measuring && video.videoWidth >= canvas.width) {
          const stamp = readStamp();
          // Back to full milliseconds: the latest time at or before now with these low 32 bits.
          const drawn = stamp === null ? null : now - ((((now % 2 ** 32) - stamp) % 2 ** 32) + 2 ** 32) % 2 ** 32;
          if (drawn === null || now - drawn > 5000) bench.unreadable++;
          else {
            bench.latencies.push(now - drawn);
            bench.presented.push(performance.timeOrigin + meta.presentationTime - drawn);
            if (meta.receiveTime !== undefined) bench.received.push(performance.timeOrigin + meta.receiveTime - drawn);
          }
        }
        video.requestVideoFrameCallback(onFrame);
      };
      video.requestVideoFrameCallback(onFrame);
    };

    window.newPeer = () => {
      if (window.pc) window.pc.close();
      bench.generation++;
      bench.firstFrameAt = null;
      const pc = new RTCPeerConnection({ iceServers: [] });
      window.pc = pc;
      const generation = bench.generation;
      pc.ontrack = (e) => {
        video.srcObject = new MediaStream([e.track]);
        watch(generation);
      };
    };
    window.answer = async (sdp) => {
      await window.pc.setRemoteDescription({ type: 'offer', sdp });
      await window.pc.setLocalDescription(await window.pc.createAnswer());
      return window.pc.localDescription.sdp;
    };
    window.closePeer = () => {
      bench.generation++;
      if (window.pc) window.pc.close();
      window.pc = null;
    };
    // Chromium's own counters of the video receiver (times in seconds, summed over frames).
    window.receiverStats = async () => {
      const out = { framesDecoded: 0, totalDecodeTime: 0, jitterBufferDelay: 0, jitterBufferEmittedCount: 0 };
      if (window.pc) (await window.pc.getStats()).forEach((s) => {
        if (s.type === 'inbound-rtp' && s.kind === 'video') for (const k of Object.keys(out)) out[k] = s[k] || 0;
      });
      return out;
    };
    window.frameSize = () => `${video.videoWidth}x${video.videoHeight}`;
  });
  return page;
}

// Hands the offer to the page and remote candidates after it (a browser refuses them before).
class PageAnswerer {
  constructor(page) {
    this.page = page;
    this.pending = [];
    this.answered = false;
  }

  async offer(sdp) {
    const answer = await this.page.evaluate((s) => window.answer(s), sdp);
    this.answered = true;
    for (const c of this.pending.splice(0)) await this.ice(c);
    return answer;
  }

  async ice(c) {
    if (!this.answered) this.pending.push(c);
    else await this.page.evaluate((x) => window.pc && window.pc.addIceCandidate(x), c);
  }
}

// --- the two hosts, behind one interface: connect() resolves with the connection's timings ---

// A LAN viewer of `orvane --headless`: WebSocket, HMAC handshake, then signaling.
class OrvaneSide {
  constructor(rig, bin) {
    this.rig = rig;
    this.bin = bin;
    this.name = 'orvane';
  }

  async start() {
    const { pairingText, port } = await this.rig.startHost(this.bin);
    this.secret = JSON.parse(pairingText).s;
    this.port = port;
    this.pid = this.rig.host.proc.pid;
  }

  async connect(page) {
    await page.evaluate(() => window.newPeer());
    const answerer = new PageAnswerer(page);
    const ws = new WebSocket(`ws://127.0.0.1:${this.port}`);
    this.ws = ws;
    const t = {};
    let hostNonce;
    let viewerNonce;
    let chain = Promise.resolve();
    const done = new Promise((resolve, reject) => {
      ws.onerror = () => reject(new Error('LAN WebSocket error'));
      ws.onmessage = (m) => {
        const at = performance.now();
        const wall = Date.now();
        chain = chain.then(async () => {
          if (t.ready === undefined) {
            const frame = decodeFrame(m.data);
            if (frame?.t === 'chal') {
              hostNonce = frame.n;
              viewerNonce = randomNonce();
              ws.send(encodeFrame({ t: 'resp', n: viewerNonce, p: await proof(this.secret, VIEWER_LABEL, hostNonce, viewerNonce) }));
            } else if (frame?.t === 'ok' && frame.p &&
                constantTimeEqual(frame.p, await proof(this.secret, HOST_LABEL, hostNonce, viewerNonce))) {
              t.ready = at;
              t.readyWall = wall;
            } else {
              reject(new Error(`handshake refused: ${m.data}`));
            }
            return;
          }
          const signal = decodeSignal(m.data);
          if (signal?.type === 'offer') {
            t.offer = at;
            ws.send(encodeAnswer(await answerer.offer(signal.sdp)));
            resolve(t);
          } else if (signal?.type === 'ice') {
            await answerer.ice({ candidate: signal.candidate, sdpMid: signal.sdpMid, sdpMLineIndex: signal.sdpMLineIndex ?? 0 });
          }
        }).catch(reject);
      };
    });
    return done;
  }

  async disconnect(page) {
    this.ws?.close();
    this.ws = null;
    await page.evaluate(() => window.closePeer());
  }

  async stop() {
    await this.rig.host.stop();
  }
}

// The reference program, driven over its stdio.
class ReferenceSide {
  constructor(bin, display) {
    this.bin = bin;
    this.display = display;
    this.name = 'reference';
    this.listeners = new Set();
  }

  async start() {
    this.proc = spawn(this.bin, [], { env: { ...process.env, DISPLAY: this.display }, stdio: ['pipe', 'pipe', 'inherit'] });
    this.pid = this.proc.pid;
    process.once('exit', () => { if (this.proc.exitCode === null) this.proc.kill('SIGKILL'); });
    createInterface({ input: this.proc.stdout }).on('line', (line) => {
      let event;
      try { event = JSON.parse(line); } catch { return; }
      if (event.type === 'error') log(`reference: ${event.message}`);
      for (const l of [...this.listeners]) l(event);
    });
    await this.next((e) => e.type === 'ready');
  }

  send(cmd) { this.proc.stdin.write(`${JSON.stringify(cmd)}\n`); }

  next(match, ms = 20000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => { this.listeners.delete(l); reject(new Error('reference: no answer')); }, ms);
      const l = (e) => {
        if (!match(e)) return;
        clearTimeout(timer);
        this.listeners.delete(l);
        resolve(e);
      };
      this.listeners.add(l);
    });
  }

  async connect(page) {
    await page.evaluate(() => window.newPeer());
    const answerer = new PageAnswerer(page);
    const t = {};
    this.iceListener = (e) => {
      if (e.type === 'ice') answerer.ice({ candidate: e.candidate, sdpMid: null, sdpMLineIndex: e.sdpMLineIndex });
    };
    this.listeners.add(this.iceListener);
    const offer = this.next((e) => e.type === 'offer');
    t.ready = performance.now();
    t.readyWall = Date.now();
    this.send({ type: 'connect' });
    const { sdp } = await offer;
    t.offer = performance.now();
    this.send({ type: 'answer', sdp: await answerer.offer(sdp) });
    return t;
  }

  async disconnect(page) {
    this.listeners.delete(this.iceListener);
    this.send({ type: 'disconnect' });
    await page.evaluate(() => window.closePeer());
  }

  async stop() {
    this.send({ type: 'quit' });
    await new Promise((r) => { if (this.proc.exitCode !== null) r(); else this.proc.once('exit', r); });
  }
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
