// A Chromium viewer for tests: answers the host's offer and reports what it sees. It speaks JSON
// lines: commands on stdin, events on stdout (diagnostics go to stderr).
//   in:  {"type":"offer","sdp"} {"type":"ice","candidate","sdpMid","sdpMLineIndex"}
//        {"type":"send","text"} {"type":"open-channel","label"} {"type":"stats"} {"type":"close"}
//   out: {"type":"ready"} {"type":"answer","sdp"} {"type":"state","state"} {"type":"track",...}
//        {"type":"channel-open","label"} {"type":"viewer-channel-open","label"}
//        {"type":"message","label","origin":"host"|"viewer","text"} {"type":"stats",...}
//        {"type":"error","message"}
// Chromium's own candidates are never reported: the host reaches it as peer-reflexive, so all
// traffic stays on loopback.
import { launchChromium } from './support/viewer_page.mjs';
import { createInterface } from 'node:readline';

const emit = (event) => process.stdout.write(JSON.stringify(event) + '\n');

const browser = await launchChromium();
const page = await browser.newPage();
await page.exposeFunction('emitEvent', (event) => emit(event));
await page.setContent('<video id="v" autoplay muted playsinline></video>');
await page.evaluate(() => {
  const pc = new RTCPeerConnection({ iceServers: [] });
  window.pc = pc;
  window.channel = null;
  pc.onconnectionstatechange = () => window.emitEvent({ type: 'state', state: pc.connectionState });
  pc.ontrack = (e) => {
    document.getElementById('v').srcObject = e.streams[0] || new MediaStream([e.track]);
    window.emitEvent({
      type: 'track', kind: e.track.kind, trackId: e.track.id,
      streamIds: e.streams.map((s) => s.id),
    });
  };
  pc.ondatachannel = (e) => {
    const ch = e.channel;
    window.channel = ch;
    const opened = () => window.emitEvent({ type: 'channel-open', label: ch.label });
    if (ch.readyState === 'open') opened(); else ch.onopen = opened;
    ch.onmessage = (m) => window.emitEvent({
      type: 'message', label: ch.label, origin: 'host', text: typeof m.data === 'string' ? m.data : '<binary>',
    });
  };
  // A channel the viewer opens itself (the host may adopt one labelled "input").
  window.openChannel = (label) => {
    const ch = pc.createDataChannel(label);
    ch.onopen = () => window.emitEvent({ type: 'viewer-channel-open', label });
    ch.onmessage = (m) => window.emitEvent({
      type: 'message', label, origin: 'viewer', text: typeof m.data === 'string' ? m.data : '<binary>',
    });
  };
});
emit({ type: 'ready', version: browser.version() });

async function stats() {
  return page.evaluate(async () => {
    const report = await window.pc.getStats();
    const out = { type: 'stats' };
    report.forEach((s) => {
      if (s.type === 'inbound-rtp' && s.kind === 'video') {
        Object.assign(out, {
          framesDecoded: s.framesDecoded || 0, keyFramesDecoded: s.keyFramesDecoded || 0,
          frameWidth: s.frameWidth || 0, frameHeight: s.frameHeight || 0,
          pliCount: s.pliCount || 0, codecId: s.codecId || '',
          jitterBufferDelay: s.jitterBufferDelay || 0, jitterBufferEmittedCount: s.jitterBufferEmittedCount || 0,
          nackCount: s.nackCount || 0, packetsLost: s.packetsLost || 0,
          retransmittedPacketsReceived: s.retransmittedPacketsReceived || 0,
          freezeCount: s.freezeCount || 0, totalFreezesDuration: s.totalFreezesDuration || 0,
        });
      }
    });
    if (out.codecId) {
      const codec = report.get(out.codecId);
      out.mimeType = codec ? codec.mimeType : '';
      out.sdpFmtpLine = codec ? codec.sdpFmtpLine || '' : '';
    }
    const pair = [...report.values()].find((s) => s.type === 'candidate-pair' && s.nominated);
    if (pair) {
      const remote = report.get(pair.remoteCandidateId);
      out.remoteAddress = remote ? remote.address || remote.ip : '';
    }
    return out;
  });
}

// The host may trickle a candidate before its offer line reaches us; a browser refuses
// candidates until the remote description is set, so those wait here.
let pendingIce = [];
const addIce = (c) => page.evaluate((cand) => window.pc.addIceCandidate(cand), c);

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  if (!line.trim()) continue;
  let cmd;
  try {
    cmd = JSON.parse(line);
    if (cmd.type === 'offer') {
      const sdp = await page.evaluate(async (offer) => {
        await window.pc.setRemoteDescription({ type: 'offer', sdp: offer });
        const answer = await window.pc.createAnswer();
        await window.pc.setLocalDescription(answer);
        return window.pc.localDescription.sdp;
      }, cmd.sdp);
      emit({ type: 'answer', sdp });
      const waiting = pendingIce;
      pendingIce = null;
      for (const c of waiting) await addIce(c);
    } else if (cmd.type === 'ice') {
      const c = { candidate: cmd.candidate, sdpMid: cmd.sdpMid ?? null, sdpMLineIndex: cmd.sdpMLineIndex ?? 0 };
      if (pendingIce) pendingIce.push(c);
      else await addIce(c);
    } else if (cmd.type === 'send') {
      await page.evaluate((text) => window.channel.send(text), cmd.text);
    } else if (cmd.type === 'open-channel') {
      await page.evaluate((label) => window.openChannel(label), cmd.label);
    } else if (cmd.type === 'stats') {
      emit(await stats());
    } else if (cmd.type === 'close') {
      break;
    }
  } catch (e) {
    emit({ type: 'error', message: String(e && e.message ? e.message : e) });
  }
}
await browser.close();
// stdin keeps the event loop alive otherwise.
process.exit(0);
