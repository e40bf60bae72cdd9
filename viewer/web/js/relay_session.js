// One connection to a host through the cloud relay named in the pairing: TURN credentials from
// the relay, the room's WebSocket, then the same answer, ICE, video and "input" channel as on the
// LAN. The pairing secret is the bearer for both requests; it goes in a header for the
// credentials and in the subprotocol list for the WebSocket (browsers cannot set Authorization
// there), never in a URL. Extra event: "presence" detail: { hostPresent } while waiting.
import { sessionId } from './local_auth.js';
import { Failure, ViewerSession } from './viewer_session.js';
import { decodeIceServers, relaySocketUrl, turnCredentialsUrl } from './wire.js';

const BEARER_SUBPROTOCOL = 'orvane-bearer';
const TURN_TIMEOUT_MS = 5000;
const CONNECT_TIMEOUT_MS = 8000;
// The relay closes an older connection of the same role with this code.
const REPLACED_CLOSE_CODE = 4000;

export class RelayViewerSession extends ViewerSession {
  // `turnOnly`: the peer connection uses relayed candidates only (iceTransportPolicy "relay").
  constructor({ secret, relayBase, turnOnly = false }) {
    super({ secret, socketUrl: null });
    this.relayBase = relayBase;
    this.turnOnly = turnOnly;
    this.iceServers = [];
    this.fetchAbort = null;
    this.credentialsUrl = null;
    this.hostAwaited = false;  // credentials refused until the host is in the room
  }

  hostText() {
    try {
      return `the relay at ${new URL(this.relayBase).host}`;
    } catch {
      return 'the relay';
    }
  }

  async connect() {
    if (this.ws || this.phase !== 'connecting') return;
    this.setState('connecting');
    const sid = await sessionId(this.secret);
    if (this.phase !== 'connecting') return;
    this.credentialsUrl = turnCredentialsUrl(this.relayBase, sid);
    if (!(await this.fetchIceServers())) return;
    this.socketUrl = relaySocketUrl(this.relayBase, sid, 'viewer');
    try {
      this.ws = new WebSocket(this.socketUrl, [BEARER_SUBPROTOCOL, this.secret]);
    } catch (e) {
      this.fail(Failure.relayUnreachable, `Cannot open ${this.hostText()}: ${e.message}`);
      return;
    }
    this.armTimer(CONNECT_TIMEOUT_MS, () =>
      this.fail(Failure.relayUnreachable, `${this.hostText()} did not answer.`));
    this.ws.onopen = () => {
      this.clearTimer();
      this.phase = 'signaling';
      this.setState('waiting');
    };
    this.ws.onmessage = (event) => {
      if (typeof event.data !== 'string') return;
      const text = event.data;
      this.queue = this.queue.then(() => this.onSocketText(text)).catch((e) => {
        console.error('viewer: message handling failed', e);
      });
    };
    this.ws.onclose = (event) => this.onRelayClosed(event.code);
  }

  // True when the connection may go on: with the relay's servers, or without any when the relay
  // has none to give and relayed candidates are not required. The relay issues credentials only
  // while the host is in the room (403 before): they are then asked for again when it joins.
  async fetchIceServers() {
    const phase = this.phase;
    this.fetchAbort = new AbortController();
    const timer = setTimeout(() => this.fetchAbort?.abort(), TURN_TIMEOUT_MS);
    let status = 0;
    let servers = null;
    try {
      const response = await fetch(this.credentialsUrl, {
        method: 'POST',
        headers: { Authorization: `Bearer ${this.secret}` },
        cache: 'no-store',
        signal: this.fetchAbort.signal,
      });
      status = response.status;
      if (status === 200) servers = decodeIceServers(await response.text());
    } catch {
      // unreachable, refused by CORS, or timed out: status stays 0
    } finally {
      clearTimeout(timer);
      this.fetchAbort = null;
    }
    if (this.phase !== phase) return false;
    if (status === 401) {
      this.fail(Failure.wrongSecret,
        'The relay refused the pairing secret. Paste the pairing text the host shows now and try again.');
      return false;
    }
    if (status === 0) {
      this.fail(Failure.relayUnreachable,
        `Cannot reach ${this.hostText()}. Check that the relay in the pairing text is running.`);
      return false;
    }
    this.hostAwaited = status === 403 && phase === 'connecting';
    if (this.hostAwaited) {
      this.iceServers = [];
      return true;
    }
    const turn = (servers || []).filter((s) => s.urls.some((u) => /^turns?:/i.test(u)));
    if (this.turnOnly && turn.length === 0) {
      this.fail(Failure.noTurn, status === 200
        ? 'The relay offers no TURN server, and this viewer is set to send video only through one.'
        : `The relay gave no TURN credentials (HTTP ${status}), and this viewer is set to send video ` +
          'only through a TURN server.');
      return false;
    }
    this.iceServers = servers || [];
    return true;
  }

  rtcConfiguration() {
    return { iceServers: this.iceServers, iceTransportPolicy: this.turnOnly ? 'relay' : 'all' };
  }

  async onSignal(message) {
    switch (message.type) {
      case 'waiting':
        if (!this.pc) this.emit('presence', { hostPresent: false });
        break;
      case 'peer-joined':
        if (message.role !== 'host' || this.pc) break;
        // Messages are handled in order, so the host's offer waits for these credentials.
        if (this.hostAwaited && !(await this.fetchIceServers())) break;
        this.emit('presence', { hostPresent: true });
        break;
      case 'peer-left':
        if (message.role !== 'host') break;
        if (this.pc) {
          this.fail(Failure.lost,
            'The host left the relay: it stopped, or a viewer on its own network took over.');
        } else {
          this.emit('presence', { hostPresent: false });
        }
        break;
      default:
        await super.onSignal(message);
    }
  }

  onRelayClosed(code) {
    if (this.phase === 'connecting') {
      this.fail(Failure.relayUnreachable, `${this.hostText()} did not let this viewer into the room.`);
    } else if (this.phase === 'signaling') {
      this.fail(Failure.lost, code === REPLACED_CLOSE_CODE
        ? 'Another viewer joined through the relay with this pairing and took over.'
        : `${this.hostText()} closed the connection.`);
    }
  }

  teardown() {
    this.fetchAbort?.abort();
    super.teardown();
  }
}
