// The messages the viewer exchanges with the host: signaling on the WebSocket, input and host
// messages on the "input" data channel, and the pairing text. Strict decoders: a message with a
// missing required key or a wrong type is refused as a whole (null), unknown keys are ignored.

const U32_MAX = 4294967295;
const I32_MIN = -2147483648;
const I32_MAX = 2147483647;

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isInt = (v, min, max) => typeof v === 'number' && Number.isInteger(v) && v >= min && v <= max;
const isU32 = (v) => isInt(v, 0, U32_MAX);
const isI32 = (v) => isInt(v, I32_MIN, I32_MAX);
const absent = (v) => v === undefined || v === null;

// Compact JSON with every "/" escaped, as the host writes it. "/" can only occur inside strings
// in JSON text, so the replacement never touches structure.
export function encodeJson(value) {
  return JSON.stringify(value).replaceAll('/', '\\/');
}

function parseObject(text) {
  try {
    const value = JSON.parse(text);
    return isObject(value) ? value : null;
  } catch {
    return null;
  }
}

// --- Signaling messages (WebSocket, after the handshake) ---

const SIGNAL_TYPES = new Set(['waiting', 'peer-joined', 'peer-left', 'offer', 'answer', 'ice', 'reset']);

export function decodeSignal(text) {
  const o = parseObject(text);
  if (!o || typeof o.type !== 'string' || !SIGNAL_TYPES.has(o.type)) return null;
  switch (o.type) {
    case 'peer-joined':
    case 'peer-left':
      return typeof o.role === 'string' ? { type: o.type, role: o.role } : null;
    case 'offer':
    case 'answer':
      return typeof o.sdp === 'string' ? { type: o.type, sdp: o.sdp } : null;
    case 'ice': {
      if (typeof o.candidate !== 'string') return null;
      if (!absent(o.sdpMid) && typeof o.sdpMid !== 'string') return null;
      if (!absent(o.sdpMLineIndex) && !isI32(o.sdpMLineIndex)) return null;
      return {
        type: 'ice',
        candidate: o.candidate,
        sdpMid: absent(o.sdpMid) ? null : o.sdpMid,
        sdpMLineIndex: absent(o.sdpMLineIndex) ? null : o.sdpMLineIndex,
      };
    }
    default:
      return { type: o.type };
  }
}

export const encodeAnswer = (sdp) => encodeJson({ type: 'answer', sdp });

// Always four keys: absent media identification is written as null.
export const encodeIce = ({ candidate, sdpMid, sdpMLineIndex }) =>
  encodeJson({
    type: 'ice',
    candidate,
    sdpMid: absent(sdpMid) ? null : sdpMid,
    sdpMLineIndex: absent(sdpMLineIndex) ? null : sdpMLineIndex,
  });

// --- Input messages (viewer to host, data channel) ---

export const BUTTONS = ['left', 'middle', 'right'];  // indexed by MouseEvent.button

export const input = {
  mouseMove: (x, y) => encodeJson({ kind: 'mouse-move', x, y }),
  mouseDown: (x, y, button) => encodeJson({ kind: 'mouse-down', x, y, button }),
  mouseUp: (x, y, button) => encodeJson({ kind: 'mouse-up', x, y, button }),
  mouseClick: (x, y, button) => encodeJson({ kind: 'mouse-click', x, y, button }),
  text: (text) => encodeJson({ kind: 'text', text }),
  key: (key) => encodeJson({ kind: 'key', key }),
  setDisplay: (id) => encodeJson({ kind: 'set-display', id }),
  pasteText: (text) => encodeJson({ kind: 'paste-text', text }),
  copyRequest: () => encodeJson({ kind: 'copy-request' }),
  scroll: (dx, dy) => encodeJson({ kind: 'scroll', dx, dy }),
};

// --- Host messages (host to viewer, data channel) ---

function decodeDisplay(o) {
  if (!isObject(o)) return null;
  const ok =
    isU32(o.id) && typeof o.name === 'string' && isI32(o.width) && isI32(o.height) &&
    isI32(o.global_x) && isI32(o.global_y) && isU32(o.pixel_width) && isU32(o.pixel_height) &&
    typeof o.is_primary === 'boolean';
  if (!ok) return null;
  return {
    id: o.id, name: o.name, width: o.width, height: o.height, globalX: o.global_x,
    globalY: o.global_y, pixelWidth: o.pixel_width, pixelHeight: o.pixel_height,
    isPrimary: o.is_primary,
  };
}

export function decodeHostMessage(text) {
  const o = parseObject(text);
  if (!o) return null;
  if (o.kind === 'clipboard') {
    return typeof o.text === 'string' ? { kind: 'clipboard', text: o.text } : null;
  }
  if (o.kind === 'displays-list') {
    if (!Array.isArray(o.displays)) return null;
    if (!absent(o.currentId) && !isU32(o.currentId)) return null;
    const displays = o.displays.map(decodeDisplay);
    if (displays.includes(null)) return null;
    return { kind: 'displays-list', displays, currentId: absent(o.currentId) ? null : o.currentId };
  }
  return null;
}

// --- Pairing text (the QR code's JSON) ---

// The record the host shows as its QR code, or null when the text is not a usable pairing.
export function parsePairing(text) {
  const o = parseObject(typeof text === 'string' ? text.trim() : '');
  if (!o) return null;
  if (!Number.isInteger(o.v) || o.v !== 1) return null;
  if (typeof o.u !== 'string' || typeof o.s !== 'string' || o.s === '') return null;
  if (!absent(o.n) && typeof o.n !== 'string') return null;
  let url;
  try {
    url = new URL(o.u);
  } catch {
    return null;
  }
  if (url.protocol !== 'ws:' && url.protocol !== 'wss:') return null;
  if (!url.hostname) return null;
  return { v: 1, u: o.u, s: o.s, n: absent(o.n) ? null : o.n };
}

// --- Host address field ---

export const DEFAULT_PORT = 50327;

// "192.168.1.20", "host.local:50400", "[fe80::1]:50327" or a bare IPv6 address, to the
// WebSocket URL of the host's LAN listener; null when it cannot be one.
export function lanSocketUrl(address) {
  let text = String(address ?? '').trim();
  if (/^wss?:\/\//i.test(text)) text = text.replace(/^wss?:\/\//i, '').replace(/\/.*$/, '');
  let host;
  let port = DEFAULT_PORT;
  const bracketed = /^\[([0-9a-fA-F:.]+)\](?::(\d+))?$/.exec(text);
  if (bracketed) {
    host = `[${bracketed[1]}]`;
    if (bracketed[2] !== undefined) port = Number(bracketed[2]);
  } else if ((text.match(/:/g) || []).length > 1) {
    if (!/^[0-9a-fA-F:.]+$/.test(text)) return null;
    host = `[${text}]`;
  } else {
    const m = /^([A-Za-z0-9.-]+)(?::(\d+))?$/.exec(text);
    if (!m) return null;
    host = m[1];
    if (m[2] !== undefined) port = Number(m[2]);
  }
  if (!Number.isInteger(port) || port < 1 || port > 65535) return null;
  try {
    return new URL(`ws://${host}:${port}/`).href;
  } catch {
    return null;
  }
}

// --- Relay endpoints (from the pairing's relay base URL "u" and the session id) ---

// The room's WebSocket: the base is used as written, like the host does.
export const relaySocketUrl = (base, sessionId, role) => `${base}/v1/rdp/${sessionId}/ws?role=${role}`;

// The TURN-credentials endpoint: ws becomes http and wss https; any other scheme is kept.
export function turnCredentialsUrl(base, sessionId) {
  let http = base;
  if (/^wss:\/\//i.test(base)) http = `https://${base.slice(6)}`;
  else if (/^ws:\/\//i.test(base)) http = `http://${base.slice(5)}`;
  return `${http}/v1/rdp/${sessionId}/turn-credentials`;
}

// The credentials endpoint's answer as RTCIceServer records, or null when it is not one:
// "iceServers" is required, each server's "urls" is a string or a list of strings.
export function decodeIceServers(text) {
  const o = parseObject(text);
  if (!o || !Array.isArray(o.iceServers)) return null;
  const servers = [];
  for (const s of o.iceServers) {
    if (!isObject(s)) return null;
    const urls = typeof s.urls === 'string' ? [s.urls] : s.urls;
    if (!Array.isArray(urls) || !urls.every((u) => typeof u === 'string')) return null;
    if (!absent(s.username) && typeof s.username !== 'string') return null;
    if (!absent(s.credential) && typeof s.credential !== 'string') return null;
    const server = { urls };
    if (!absent(s.username)) server.username = s.username;
    if (!absent(s.credential)) server.credential = s.credential;
    servers.push(server);
  }
  return servers;
}
