// The page: the host form, the connection's state and errors, the video, displays, clipboard.
import { InputCapture } from './input_capture.js';
import { cryptoAvailable, sessionId } from './local_auth.js';
import { RelayViewerSession } from './relay_session.js';
import { Failure, ViewerSession } from './viewer_session.js';
import { input, lanSocketUrl, parsePairing } from './wire.js';

const $ = (id) => document.getElementById(id);
// Only these choices are remembered; the pairing text and its secret never are.
const ADDRESS_KEY = 'orvane.viewer.address';
const PATH_KEY = 'orvane.viewer.path';
const TURN_ONLY_KEY = 'orvane.viewer.turnOnly';

const STATE_TEXT = {
  idle: 'Not connected',
  connecting: 'Connecting…',
  authenticating: 'Checking pairing…',
  waiting: 'Waiting for the host…',
  negotiating: 'Starting video…',
  connected: 'Connected',
  closed: 'Disconnected',
};

const FAILURE_TITLE = {
  [Failure.unreachable]: 'Host unreachable',
  [Failure.notOrvane]: 'Not an Orvane host',
  [Failure.wrongSecret]: 'Wrong pairing secret',
  [Failure.hostUnproven]: 'Host not trusted',
  [Failure.lost]: 'Connection lost',
  [Failure.media]: 'Video setup failed',
  [Failure.relayUnreachable]: 'Relay unreachable',
  [Failure.noTurn]: 'No TURN server',
};
// The host answers a copy request within half a second; the button comes back after this anyway.
const COPY_WAIT_MS = 3000;

const ui = {
  status: $('status'), statusText: $('status-text'), hostTitle: $('host-title'),
  resolution: $('resolution'), disconnect: $('disconnect'),
  stage: $('stage'), video: $('video'), keySink: $('key-sink'),
  overlay: $('overlay'), overlayTitle: $('overlay-title'), overlayText: $('overlay-text'),
  reconnect: $('reconnect'),
  form: $('connect-form'), pairing: $('pairing'), pairingNote: $('pairing-note'), address: $('address'),
  pathLan: $('path-lan'), pathRelay: $('path-relay'), lanFields: $('lan-fields'),
  relayFields: $('relay-fields'), relayNote: $('relay-note'), turnOnly: $('turn-only'),
  connect: $('connect'), displays: $('displays'),
  copyRequest: $('copy-request'), copyLocal: $('copy-local'), clipboard: $('clipboard'),
  pasteText: $('paste-text'), pasteSend: $('paste-send'),
};
const defaultPairingNote = ui.pairingNote.textContent;

let session = null;
let copyToLocalWanted = false;
let copyTimer = 0;

const capture = new InputCapture({
  stage: ui.stage,
  video: ui.video,
  keySink: ui.keySink,
  send: (text, options) => (session ? session.sendInput(text, options) : false),
  onCopyRequested: () => requestCopy(true),
});

function showOverlay(kind, title, text, { reconnect = false } = {}) {
  ui.overlay.dataset.kind = kind;
  ui.overlay.hidden = false;
  ui.overlayTitle.textContent = title;
  ui.overlayText.textContent = text;
  ui.reconnect.hidden = !reconnect;
}

function setStatus(state, text = STATE_TEXT[state]) {
  ui.status.dataset.state = state;
  ui.statusText.textContent = text;
}

function setInputOpen(open) {
  capture.setEnabled(open);
  clearTimeout(copyTimer);
  ui.copyRequest.textContent = 'Copy from host';
  for (const b of [ui.copyRequest, ui.pasteSend]) b.disabled = !open;
  if (open) capture.focus();
  else ui.keySink.blur();
}

function renderDisplays(displays, currentId, emptyText = 'No displays yet') {
  ui.displays.replaceChildren();
  if (displays.length === 0) {
    const li = document.createElement('li');
    li.className = 'empty';
    li.textContent = emptyText;
    ui.displays.append(li);
    return;
  }
  for (const d of displays) {
    const li = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.id = String(d.id);
    button.className = 'display';
    button.setAttribute('aria-pressed', String(d.id === currentId));
    const name = document.createElement('span');
    name.className = 'display-name';
    name.textContent = d.name || `Display ${d.id}`;
    const meta = document.createElement('span');
    meta.className = 'display-meta';
    meta.textContent = `${d.pixelWidth} × ${d.pixelHeight}${d.isPrimary ? ' · main' : ''}`;
    button.append(name, meta);
    if (d.id === currentId) {
      const badge = document.createElement('span');
      badge.className = 'badge';
      badge.textContent = 'Showing';
      button.append(badge);
    }
    button.addEventListener('click', () => {
      if (session) session.sendInput(input.setDisplay(d.id));
      capture.focus();
    });
    li.append(button);
    ui.displays.append(li);
  }
}

function requestCopy(toLocal) {
  if (!session || !session.sendInput(input.copyRequest())) return;
  copyToLocalWanted = toLocal;
  ui.copyRequest.disabled = true;
  ui.copyRequest.textContent = 'Copying…';
  clearTimeout(copyTimer);
  copyTimer = setTimeout(copyAnswered, COPY_WAIT_MS);
}

function copyAnswered() {
  clearTimeout(copyTimer);
  ui.copyRequest.textContent = 'Copy from host';
  ui.copyRequest.disabled = !(session && session.inputOpen);
}

async function writeLocalClipboard(text) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // Not allowed here (no focus, or an insecure page): the text stays in the field to copy by hand.
  }
}

async function describePairing() {
  const text = ui.pairing.value;
  const pairing = parsePairing(text);
  describeRelay(pairing);
  if (!text.trim()) {
    ui.pairingNote.textContent = defaultPairingNote;
    ui.pairingNote.classList.remove('bad', 'good');
    return;
  }
  ui.pairingNote.classList.toggle('bad', !pairing);
  ui.pairingNote.classList.toggle('good', Boolean(pairing));
  if (!pairing) {
    ui.pairingNote.textContent = 'This is not an Orvane pairing text.';
    return;
  }
  ui.pairingNote.textContent = `Host “${await hostName(pairing)}”`;
}

// Names the relay the pairing points at (its address only: the URL carries no secret).
function describeRelay(pairing) {
  ui.relayNote.textContent = pairing
    ? `Through the relay at ${new URL(pairing.u).host}, named in the pairing text.`
    : 'Through the relay named in the pairing text.';
}

const relayChosen = () => ui.pathRelay.checked;

function showPath() {
  ui.lanFields.hidden = relayChosen();
  ui.relayFields.hidden = !relayChosen();
}

async function hostName(pairing) {
  if (pairing.n) return pairing.n;
  if (!cryptoAvailable()) return 'unnamed host';
  return `Mac (${(await sessionId(pairing.s)).slice(0, 6)})`;
}

function connect() {
  if (session) session.close();
  session = null;
  const pairing = parsePairing(ui.pairing.value);
  const relay = relayChosen();
  const socketUrl = relay ? null : lanSocketUrl(ui.address.value);
  if (!pairing) {
    fail('Check the pairing text', 'Paste the whole pairing text the host shows (it starts with “{”).');
    ui.pairing.focus();
    return;
  }
  if (!relay && !socketUrl) {
    fail('Check the address', 'Give the host’s address, like 192.168.1.20 or 192.168.1.20:50327.');
    ui.address.focus();
    return;
  }
  if (!cryptoAvailable()) {
    fail('This page cannot check the pairing',
      'The browser offers its cryptography only to secure pages: open this viewer at ' +
      'http://localhost or http://127.0.0.1 on the computer you view it on.');
    return;
  }
  localStorage.setItem(PATH_KEY, relay ? 'relay' : 'lan');
  if (relay) localStorage.setItem(TURN_ONLY_KEY, String(ui.turnOnly.checked));
  else localStorage.setItem(ADDRESS_KEY, ui.address.value.trim());
  hostName(pairing).then((name) => { ui.hostTitle.textContent = name; });

  const s = relay
    ? new RelayViewerSession({ secret: pairing.s, relayBase: pairing.u, turnOnly: ui.turnOnly.checked })
    : new ViewerSession({ secret: pairing.s, socketUrl });
  session = s;
  const mine = (handler) => (event) => { if (session === s) handler(event.detail); };
  s.addEventListener('state', mine(({ state }) => onState(state, s)));
  s.addEventListener('presence', mine(({ hostPresent }) => {
    if (s.state !== 'waiting') return;
    ui.overlayText.textContent = hostPresent
      ? 'The host is there and will send its video offer. A viewer on the host’s own network ' +
        'keeps priority over the relay.'
      : 'The host has not joined the relay yet; a running host joins by itself. If it does not ' +
        'come, check that this is the pairing text the host shows now.';
  }));
  s.addEventListener('failure', mine(({ code, message }) => {
    ui.overlay.dataset.code = code;
    fail(FAILURE_TITLE[code] || 'Could not connect', message);
  }));
  s.addEventListener('track', mine(({ stream }) => {
    ui.video.srcObject = stream;
    ui.video.play().catch(() => {});
  }));
  s.addEventListener('channel', mine(({ open }) => setInputOpen(open)));
  s.addEventListener('displays', mine(({ displays, currentId }) => renderDisplays(displays, currentId, 'The host reports no displays')));
  s.addEventListener('clipboard', mine(({ text }) => {
    ui.clipboard.value = text;
    ui.copyLocal.disabled = false;
    copyAnswered();
    if (copyToLocalWanted) writeLocalClipboard(text);
    copyToLocalWanted = false;
  }));
  ui.overlay.dataset.code = '';
  ui.disconnect.hidden = false;
  ui.form.classList.add('compact');
  s.connect();
}

function onState(state, s) {
  if (state === 'closed') return;  // failure or disconnect has said why
  setStatus(state);
  if (state === 'connecting') showOverlay('busy', 'Connecting…', `Opening ${s.hostText()}`);
  else if (state === 'authenticating') showOverlay('busy', 'Checking pairing…', 'Proving the pairing secret');
  else if (state === 'waiting') showOverlay('busy', 'Waiting for the host…', `In the room of ${s.hostText()}`);
  else if (state === 'negotiating') showOverlay('busy', 'Starting video…', 'Setting up the connection');
  else if (state === 'connected') ui.overlay.hidden = true;
}

// What is left on the page once a connection has ended, whichever way.
function showEnded() {
  setInputOpen(false);
  ui.video.srcObject = null;
  ui.resolution.textContent = '';
  ui.disconnect.hidden = true;
  ui.form.classList.remove('compact');
  renderDisplays([], null);
}

function fail(title, message) {
  showEnded();
  setStatus('failed', title);
  showOverlay('error', title, message, { reconnect: true });
}

function disconnect() {
  if (session) session.close();
  session = null;
  showEnded();
  ui.hostTitle.textContent = '';
  setStatus('idle');
  showOverlay('idle', 'Not connected', 'Choose Connect to see the host again.', { reconnect: true });
}

ui.form.addEventListener('submit', (e) => {
  e.preventDefault();
  connect();
});
ui.reconnect.addEventListener('click', connect);
ui.disconnect.addEventListener('click', disconnect);
ui.pairing.addEventListener('input', describePairing);
ui.copyRequest.addEventListener('click', () => requestCopy(false));
ui.copyLocal.addEventListener('click', () => writeLocalClipboard(ui.clipboard.value));
ui.pasteSend.addEventListener('click', () => {
  const text = ui.pasteText.value;
  if (text && session && session.sendInput(input.pasteText(text))) ui.pasteText.value = '';
});
ui.video.addEventListener('resize', () => {
  const { videoWidth: w, videoHeight: h } = ui.video;
  ui.resolution.textContent = w && h ? `${w} × ${h}` : '';
});

ui.pathLan.addEventListener('change', showPath);
ui.pathRelay.addEventListener('change', showPath);

ui.address.value = localStorage.getItem(ADDRESS_KEY) || '';
ui.pathRelay.checked = localStorage.getItem(PATH_KEY) === 'relay';
ui.pathLan.checked = !ui.pathRelay.checked;
ui.turnOnly.checked = localStorage.getItem(TURN_ONLY_KEY) === 'true';
showPath();
if (!cryptoAvailable()) {
  showOverlay('error', 'This page cannot check the pairing',
    'Open this viewer at http://localhost or http://127.0.0.1 on the computer you view it on: the ' +
    'browser withholds its cryptography from other plain-http pages.');
}
