// What the streaming benchmarks share: a Chromium page that answers an offer and reads the drawn
// time stamp back from every decoded frame, and the two hosts (orvane over its LAN signaling,
// the reference program over stdio) behind one interface.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { performance } from 'node:perf_hooks';

import {
  HOST_LABEL, VIEWER_LABEL, constantTimeEqual, decodeFrame, encodeFrame, proof, randomNonce,
} from '../../viewer/web/js/local_auth.js';
import { decodeSignal, encodeAnswer } from '../../viewer/web/js/wire.js';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const log = (text) => process.stderr.write(`bench: ${text}\n`);

export function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
}
export const summary = (values) => ({ n: values.length, median: percentile(values, 50), p95: percentile(values, 95) });

// --- the page: an answerer that reads the drawn time stamp back from every decoded frame ---

export async function openPage(browser) {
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
    // series: [callback time, latency or null] of every frame while measuring (gaps, time course).
    const bench = {
      generation: 0, firstFrameAt: null, measuring: false, latencies: [], received: [], presented: [], unreadable: 0,
      series: [],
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
          bench.series.push([now, drawn === null || now - drawn > 5000 ? null : now - drawn]);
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
      const out = {
        framesDecoded: 0, totalDecodeTime: 0, jitterBufferDelay: 0, jitterBufferEmittedCount: 0, frameWidth: 0,
        bytesReceived: 0, headerBytesReceived: 0, nackCount: 0, retransmittedPacketsReceived: 0, packetsLost: 0,
        freezeCount: 0, totalFreezesDuration: 0,
      };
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
export class PageAnswerer {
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
export class OrvaneSide {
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
export class ReferenceSide {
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
