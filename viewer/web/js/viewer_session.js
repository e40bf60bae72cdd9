// One connection to a host on the LAN: WebSocket, mutual proof of the pairing secret, then the
// WebRTC answer, trickled ICE, the video track and the "input" data channel. Single use: after
// it closes, make a new one to reconnect. The relay path (relay_session.js) shares everything
// from the answer on. Reports through DOM events:
//   "state"     detail: { state }  connecting | authenticating | waiting | negotiating | connected |
//                                  closed (waiting: in the relay room, no offer yet)
//   "failure"   detail: { code, message }  once, just before "closed" when the end was not asked for
//   "track"     detail: { stream }
//   "channel"   detail: { open }
//   "displays"  detail: { displays, currentId }
//   "clipboard" detail: { text }
import { HOST_LABEL, VIEWER_LABEL, constantTimeEqual, decodeFrame, encodeFrame, proof, randomNonce } from
  './local_auth.js';
import { decodeHostMessage, decodeSignal, encodeAnswer, encodeIce } from './wire.js';

// Why a connection ended, for the page to explain.
export const Failure = Object.freeze({
  unreachable: 'unreachable',      // no WebSocket could be opened (wrong address, host not running)
  notOrvane: 'not-orvane',         // something answered, but not with the host's challenge
  wrongSecret: 'wrong-secret',     // the host closed after our proof: it holds another secret
  hostUnproven: 'host-unproven',   // the host's proof did not match: we refuse it
  lost: 'lost',                    // an established connection ended (host stopped, another viewer)
  media: 'media',                  // the host's offer could not be answered
  relayUnreachable: 'relay-unreachable',  // the relay named in the pairing did not answer
  noTurn: 'no-turn',               // TURN only was asked for, but the relay gave no credentials
});

const CONNECT_TIMEOUT_MS = 8000;
const CHALLENGE_TIMEOUT_MS = 8000;
// Pointer moves are dropped (never clicks or keys) while this much is still queued on the channel.
const MOVE_BACKLOG_BYTES = 64 * 1024;

export class ViewerSession extends EventTarget {
  constructor({ secret, socketUrl }) {
    super();
    this.secret = secret;
    this.socketUrl = socketUrl;
    this.state = 'idle';
    this.phase = 'connecting';  // connecting | challenge | verdict | signaling | done
    this.ws = null;
    this.pc = null;
    this.channel = null;
    this.timer = null;
    this.queue = Promise.resolve();  // incoming WebSocket messages, handled one after the other
    this.expectedHostProof = null;
  }

  connect() {
    if (this.ws) return;
    this.setState('connecting');
    try {
      this.ws = new WebSocket(this.socketUrl);
    } catch (e) {
      this.fail(Failure.unreachable, `Cannot open ${this.socketUrl}: ${e.message}`);
      return;
    }
    this.armTimer(CONNECT_TIMEOUT_MS, () =>
      this.fail(Failure.unreachable, `The host at ${this.hostText()} did not answer.`));
    this.ws.onopen = () => {
      this.phase = 'challenge';
      this.setState('authenticating');
      this.armTimer(CHALLENGE_TIMEOUT_MS, () =>
        this.fail(Failure.notOrvane, `${this.hostText()} accepted the connection but sent no challenge.`));
    };
    this.ws.onmessage = (event) => {
      if (typeof event.data !== 'string') return;
      const text = event.data;
      this.queue = this.queue.then(() => this.onSocketText(text)).catch((e) => {
        console.error('viewer: message handling failed', e);
      });
    };
    this.ws.onclose = () => this.onSocketClosed();
  }

  // Ends the connection on the user's request: no failure is reported.
  close() {
    this.teardown();
    this.setState('closed');
  }

  get inputOpen() {
    return this.channel !== null && this.channel.readyState === 'open';
  }

  // Sends one input message; pointer moves may be dropped while the channel is backed up.
  sendInput(text, { droppable = false } = {}) {
    if (!this.inputOpen) return false;
    if (droppable && this.channel.bufferedAmount > MOVE_BACKLOG_BYTES) return false;
    this.channel.send(text);
    return true;
  }

  hostText() {
    try {
      return new URL(this.socketUrl).host;
    } catch {
      return this.socketUrl;
    }
  }

  // --- handshake and signaling ---

  async onSocketText(text) {
    if (this.phase === 'challenge') {
      const frame = decodeFrame(text);
      if (!frame || frame.t !== 'chal' || frame.n === null) {
        this.fail(Failure.notOrvane, `${this.hostText()} did not answer like an Orvane host.`);
        return;
      }
      this.clearTimer();
      const viewerNonce = randomNonce();
      const [mine, theirs] = await Promise.all([
        proof(this.secret, VIEWER_LABEL, frame.n, viewerNonce),
        proof(this.secret, HOST_LABEL, frame.n, viewerNonce),
      ]);
      if (this.phase !== 'challenge') return;  // closed meanwhile
      this.expectedHostProof = theirs;
      this.phase = 'verdict';
      this.ws.send(encodeFrame({ t: 'resp', n: viewerNonce, p: mine }));
    } else if (this.phase === 'verdict') {
      const frame = decodeFrame(text);
      if (!frame || frame.t !== 'ok' || frame.p === null ||
          !constantTimeEqual(frame.p, this.expectedHostProof)) {
        this.fail(Failure.hostUnproven,
          `The host at ${this.hostText()} could not prove that it holds the pairing secret. ` +
          'The connection was refused.');
        return;
      }
      this.phase = 'signaling';
      this.setState('negotiating');
    } else if (this.phase === 'signaling') {
      const message = decodeSignal(text);
      if (message) await this.onSignal(message);
    }
  }

  async onSignal(message) {
    if (message.type === 'offer') {
      this.setState('negotiating');
      try {
        await this.answerOffer(message.sdp);
      } catch (e) {
        this.fail(Failure.media, `The host's video offer could not be used: ${e.message}`);
      }
    } else if (message.type === 'ice') {
      await this.addRemoteIce(message);
    }
  }

  // The peer connection's configuration: on the LAN, host candidates only.
  rtcConfiguration() {
    return { iceServers: [] };
  }

  onSocketClosed() {
    switch (this.phase) {
      case 'connecting':
        this.fail(Failure.unreachable,
          `Cannot reach a host at ${this.hostText()}. Check the address and that Orvane is running.`);
        break;
      case 'challenge':
        this.fail(Failure.notOrvane, `${this.hostText()} closed the connection before the handshake.`);
        break;
      case 'verdict':
        this.fail(Failure.wrongSecret,
          'The host refused the pairing secret. Paste the pairing text the host shows now and try again.');
        break;
      case 'signaling':
        this.fail(Failure.lost, 'The host ended the connection: it stopped, or another viewer took over.');
        break;
      default:
        break;
    }
  }

  async answerOffer(sdp) {
    // A new offer means a new peer on the host: nothing of the old one is reused.
    this.closePeer();
    const pc = new RTCPeerConnection(this.rtcConfiguration());
    this.pc = pc;
    pc.onicecandidate = (e) => {
      if (e.candidate && e.candidate.candidate && this.phase === 'signaling') {
        this.ws.send(encodeIce(e.candidate));
      }
    };
    pc.ontrack = (e) => {
      const stream = e.streams[0] || new MediaStream([e.track]);
      this.emit('track', { stream });
    };
    pc.ondatachannel = (e) => {
      if (e.channel.label === 'input') this.adoptChannel(e.channel);
    };
    pc.onconnectionstatechange = () => {
      if (pc !== this.pc) return;
      if (pc.connectionState === 'connected') this.setState('connected');
      else if (pc.connectionState === 'failed') {
        this.fail(Failure.lost, 'The video connection to the host failed.');
      }
    };
    await pc.setRemoteDescription({ type: 'offer', sdp });
    const answer = await pc.createAnswer();
    await pc.setLocalDescription(answer);
    if (pc !== this.pc || this.phase !== 'signaling') return;
    this.ws.send(encodeAnswer(pc.localDescription.sdp));
  }

  async addRemoteIce({ candidate, sdpMid, sdpMLineIndex }) {
    if (!this.pc) return;
    try {
      await this.pc.addIceCandidate({
        candidate,
        sdpMid,
        sdpMLineIndex: sdpMid === null && sdpMLineIndex === null ? 0 : sdpMLineIndex,
      });
    } catch (e) {
      console.warn('viewer: remote candidate refused', e.message);
    }
  }

  adoptChannel(channel) {
    this.channel = channel;
    const opened = () => this.emit('channel', { open: true });
    if (channel.readyState === 'open') opened();
    else channel.onopen = opened;
    channel.onclose = () => {
      if (this.channel === channel) this.emit('channel', { open: false });
    };
    channel.onmessage = (e) => {
      if (typeof e.data !== 'string') return;
      const message = decodeHostMessage(e.data);
      if (!message) return;
      if (message.kind === 'displays-list') {
        this.emit('displays', { displays: message.displays, currentId: message.currentId });
      } else {
        this.emit('clipboard', { text: message.text });
      }
    };
  }

  // --- ending ---

  fail(code, message) {
    if (this.phase === 'done') return;
    this.teardown();
    this.emit('failure', { code, message });
    this.setState('closed');
  }

  teardown() {
    this.phase = 'done';
    this.clearTimer();
    this.closePeer();
    if (this.ws) {
      this.ws.onopen = this.ws.onmessage = this.ws.onclose = null;
      try {
        this.ws.close();
      } catch {
        // already closed
      }
    }
  }

  closePeer() {
    const hadChannel = this.channel !== null;
    if (this.channel) {
      this.channel.onopen = this.channel.onclose = this.channel.onmessage = null;
      this.channel = null;
    }
    if (this.pc) {
      this.pc.onicecandidate = this.pc.ontrack = this.pc.ondatachannel = null;
      this.pc.onconnectionstatechange = null;
      this.pc.close();
      this.pc = null;
    }
    if (hadChannel) this.emit('channel', { open: false });
  }

  armTimer(ms, fn) {
    this.clearTimer();
    this.timer = setTimeout(fn, ms);
  }

  clearTimer() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  setState(state) {
    if (this.state === state) return;
    this.state = state;
    this.emit('state', { state });
  }

  emit(type, detail) {
    this.dispatchEvent(new CustomEvent(type, { detail }));
  }
}
