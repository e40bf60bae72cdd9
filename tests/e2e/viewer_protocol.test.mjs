// The viewer page's wire code, run under node (same modules, same WebCrypto API as the page).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';

import {
  HOST_LABEL, VIEWER_LABEL, constantTimeEqual, decodeFrame, encodeFrame, proof, randomNonce, sessionId,
} from '../../viewer/web/js/local_auth.js';
import {
  decodeHostMessage, decodeSignal, encodeAnswer, encodeIce, input, lanSocketUrl, parsePairing,
} from '../../viewer/web/js/wire.js';
import { contentRect, toFractions } from '../../viewer/web/js/letterbox.js';

// The host's own known-answer vector (its local auth tests use the same values).
const SECRET = 'q3Jx9_Lm-2TzVb8wKcY0Ea';
const HOST_NONCE = 'AAECAwQFBgcICQoLDA0ODw==';
const VIEWER_NONCE = '8J+Mj/7+/f38+/r5+Pf29Q==';

test('proofs match the known answers the host is tested against', async () => {
  assert.equal(VIEWER_LABEL.length, 19);
  assert.equal(HOST_LABEL.length, 17);
  assert.equal(await proof(SECRET, VIEWER_LABEL, HOST_NONCE, VIEWER_NONCE),
    'roue5ZqJ9JOoXrHKegO1aslogTFwF9I4bGk+O+94hiQ=');
  assert.equal(await proof(SECRET, HOST_LABEL, HOST_NONCE, VIEWER_NONCE),
    'WCLvI8ZPyNXfjCoj2oU/GTktPoSOJXw53Qg1vEh6qfo=');
  assert.equal(await proof('h\u00e9llo', VIEWER_LABEL, '', ''), 'GbTb4gijggVJcfHqzLfn32ZrpYMVVkTYGTz/87zEHZ0=');
});

test('nonces are 16 fresh random bytes in padded Base64', () => {
  const a = randomNonce();
  const b = randomNonce();
  for (const n of [a, b]) {
    assert.equal(n.length, 24);
    assert.ok(n.endsWith('=='));
    assert.equal(Buffer.from(n, 'base64').length, 16);
  }
  assert.notEqual(a, b);
});

test('constantTimeEqual compares whole byte strings', () => {
  const p = 'roue5ZqJ9JOoXrHKegO1aslogTFwF9I4bGk+O+94hiQ=';
  const cases = [
    [p, p, true], [p, `${p.slice(0, -1)}A`, false], [p, p.slice(0, -1), false], [p.slice(0, -1), p, false],
    ['', '', true], ['', 'a', false], ['\u00e9', 'e\u0301', false],
  ];
  for (const [a, b, equal] of cases) assert.equal(constantTimeEqual(a, b), equal, `${a} vs ${b}`);
});

test('handshake frames leave absent keys out and escape slashes', () => {
  assert.equal(encodeFrame({ t: 'resp', n: 'a/b==', p: 'c+d=' }), '{"t":"resp","n":"a\\/b==","p":"c+d="}');
  assert.equal(encodeFrame({ t: 'ok', n: null, p: 'p' }), '{"t":"ok","p":"p"}');
  const cases = [
    ['{"t":"chal","n":"a\\/b"}', { t: 'chal', n: 'a/b', p: null }],
    ['{"p":null,"n":null,"t":"ok"}', { t: 'ok', n: null, p: null }],
    ['{"t":"ok","p":"x","extra":1}', { t: 'ok', n: null, p: 'x' }],
    ['{"type":"offer","sdp":"v=0"}', null],
    ['{"t":1}', null],
    ['{"t":"ok","p":5}', null],
    ['["ok"]', null],
    ['ok', null],
  ];
  for (const [text, frame] of cases) assert.deepEqual(decodeFrame(text), frame, text);
});

test('session id is the first half of SHA-256 over "ktn1:" and the secret', async () => {
  const expected = createHash('sha256').update(`ktn1:${SECRET}`).digest('hex').slice(0, 32);
  assert.equal(await sessionId(SECRET), expected);
  assert.notEqual(await sessionId(`${SECRET.slice(0, -1)}b`), expected);
});

test('pairing text is accepted only when the host could have made it', () => {
  const valid = [
    ['{"n":"Office","s":"abc","u":"wss://relay.example/x","v":1}',
      { v: 1, u: 'wss://relay.example/x', s: 'abc', n: 'Office' }],
    ['  {"s":"abc","u":"ws://10.0.0.2:8080","v":1}\n', { v: 1, u: 'ws://10.0.0.2:8080', s: 'abc', n: null }],
    ['{"s":"abc","u":"WSS://Relay.Example","v":1,"n":null,"x":true}',
      { v: 1, u: 'WSS://Relay.Example', s: 'abc', n: null }],
  ];
  for (const [text, pairing] of valid) assert.deepEqual(parsePairing(text), pairing, text);
  const refused = [
    'not json', '[1]', '{"s":"abc","u":"wss://r.example","v":2}', '{"s":"","u":"wss://r.example","v":1}',
    '{"s":"abc","u":"https://r.example","v":1}', '{"s":"abc","u":"wss://","v":1}',
    '{"s":"abc","u":"wss://r.example","v":"1"}', '{"s":"abc","u":"wss://r.example"}',
    '{"s":"abc","u":"wss://r.example","v":1,"n":7}',
  ];
  for (const text of refused) assert.equal(parsePairing(text), null, text);
});

test('signaling messages decode strictly', () => {
  const cases = [
    ['{"type":"offer","sdp":"a=rtpmap:96 H264\\/90000"}', { type: 'offer', sdp: 'a=rtpmap:96 H264/90000' }],
    ['{"type":"ice","candidate":"candidate:1"}', { type: 'ice', candidate: 'candidate:1', sdpMid: null,
      sdpMLineIndex: null }],
    ['{"sdpMLineIndex":0,"sdpMid":"video0","candidate":"c","type":"ice"}',
      { type: 'ice', candidate: 'c', sdpMid: 'video0', sdpMLineIndex: 0 }],
    ['{"type":"waiting","role":"x"}', { type: 'waiting' }],
    ['{"type":"peer-joined"}', null],
    ['{"type":"Offer","sdp":"x"}', null],
    ['{"type":"hello"}', null],
    ['{"sdp":"x"}', null],
    ['[{"type":"reset"}]', null],
    ['{"type":"ice","candidate":"c","sdpMLineIndex":4294967296}', null],
    ['{"type":"ice","candidate":"c","sdpMLineIndex":1.5}', null],
    ['{"type":"ice","candidate":"c","sdpMid":3}', null],
  ];
  for (const [text, message] of cases) assert.deepEqual(decodeSignal(text), message, text);
});

test('answers and candidates are written as the host reads them', () => {
  assert.equal(encodeAnswer('a=x/y'), '{"type":"answer","sdp":"a=x\\/y"}');
  assert.equal(encodeIce({ candidate: 'candidate:1 1 udp 1 127.0.0.1 5000 typ host' }),
    '{"type":"ice","candidate":"candidate:1 1 udp 1 127.0.0.1 5000 typ host","sdpMid":null,' +
    '"sdpMLineIndex":null}');
  assert.equal(encodeIce({ candidate: 'c', sdpMid: '0', sdpMLineIndex: 0 }),
    '{"type":"ice","candidate":"c","sdpMid":"0","sdpMLineIndex":0}');
  assert.deepEqual(decodeSignal(encodeAnswer('v=0\r\na=b/c\r\n')), { type: 'answer', sdp: 'v=0\r\na=b/c\r\n' });
});

test('input messages have the host\'s keys in its order', () => {
  const cases = [
    [input.mouseMove(0.25, 1), '{"kind":"mouse-move","x":0.25,"y":1}'],
    [input.mouseDown(0, 0.5, 'left'), '{"kind":"mouse-down","x":0,"y":0.5,"button":"left"}'],
    [input.mouseUp(0.1, 0.2, 'right'), '{"kind":"mouse-up","x":0.1,"y":0.2,"button":"right"}'],
    [input.mouseClick(0.1, 0.2, 'middle'), '{"kind":"mouse-click","x":0.1,"y":0.2,"button":"middle"}'],
    [input.text('h\u00e9llo \u65e5\u672c'), '{"kind":"text","text":"h\u00e9llo \u65e5\u672c"}'],
    [input.key('ArrowUp'), '{"kind":"key","key":"ArrowUp"}'],
    [input.setDisplay(4294967295), '{"kind":"set-display","id":4294967295}'],
    [input.pasteText('a/b'), '{"kind":"paste-text","text":"a\\/b"}'],
    [input.copyRequest(), '{"kind":"copy-request"}'],
    [input.scroll(-1, 3), '{"kind":"scroll","dx":-1,"dy":3}'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('host messages decode strictly', () => {
  const display = {
    id: 7, name: 'Left', width: 1920, height: 1080, global_x: -1920, global_y: 0,
    pixel_width: 3840, pixel_height: 2160, is_primary: true,
  };
  const decoded = {
    id: 7, name: 'Left', width: 1920, height: 1080, globalX: -1920, globalY: 0,
    pixelWidth: 3840, pixelHeight: 2160, isPrimary: true,
  };
  const list = (extra) => JSON.stringify({ kind: 'displays-list', displays: [display], ...extra });
  const without = (key) => {
    const d = { ...display };
    delete d[key];
    return JSON.stringify({ kind: 'displays-list', displays: [d], currentId: 7 });
  };
  const cases = [
    [list({ currentId: 7 }), { kind: 'displays-list', displays: [decoded], currentId: 7 }],
    [list({ currentId: null }), { kind: 'displays-list', displays: [decoded], currentId: null }],
    [list({}), { kind: 'displays-list', displays: [decoded], currentId: null }],
    ['{"kind":"displays-list","displays":[],"currentId":null}', { kind: 'displays-list', displays: [],
      currentId: null }],
    ['{"kind":"clipboard","text":"a\\/b"}', { kind: 'clipboard', text: 'a/b' }],
    ['{"kind":"clipboard","text":""}', { kind: 'clipboard', text: '' }],
    [without('is_primary'), null],
    [without('pixel_width'), null],
    [list({ currentId: -1 }), null],
    [JSON.stringify({ kind: 'displays-list', displays: [{ ...display, pixel_width: -1 }] }), null],
    [JSON.stringify({ kind: 'displays-list', displays: [{ ...display, width: 2.5 }] }), null],
    ['{"kind":"displays-list"}', null],
    ['{"kind":"clipboard"}', null],
    ['{"kind":"Clipboard","text":"x"}', null],
    ['null', null],
  ];
  for (const [text, message] of cases) assert.deepEqual(decodeHostMessage(text), message, text);
});

test('host addresses become WebSocket URLs on the LAN port', () => {
  const cases = [
    ['192.168.1.20', 'ws://192.168.1.20:50327/'],
    [' 192.168.1.20:50400 ', 'ws://192.168.1.20:50400/'],
    ['studio.local', 'ws://studio.local:50327/'],
    ['[fe80::1]:50327', 'ws://[fe80::1]:50327/'],
    ['::1', 'ws://[::1]:50327/'],
    ['ws://10.0.0.5:50328/', 'ws://10.0.0.5:50328/'],
    ['', null],
    ['10.0.0.5:0', null],
    ['10.0.0.5:70000', null],
    ['host name', null],
    ['http://x:1', null],
  ];
  for (const [address, url] of cases) assert.equal(lanSocketUrl(address), url, address);
});

test('letterboxing maps the picture, not its bars, to 0..1', () => {
  // A 1920x1080 picture in a 1000x1000 box: bars above and below.
  const wide = contentRect(1000, 1000, 1920, 1080);
  assert.deepEqual(wide, { x: 0, y: 218.75, width: 1000, height: 562.5 });
  // A 1280x1024 picture in a 1600x800 box: bars left and right.
  const tall = contentRect(1600, 800, 1280, 1024);
  assert.deepEqual(tall, { x: 300, y: 0, width: 1000, height: 800 });
  assert.equal(contentRect(0, 800, 1280, 1024), null);
  assert.equal(contentRect(1600, 800, 0, 0), null);

  assert.deepEqual(toFractions(250, 218.75 + 562.5 / 2, wide), { x: 0.25, y: 0.5, inside: true });
  assert.deepEqual(toFractions(1300, 400, tall), { x: 1, y: 0.5, inside: true });
  assert.deepEqual(toFractions(100, 400, tall), { x: 0, y: 0.5, inside: false });
  assert.deepEqual(toFractions(500, 10, wide), { x: 0.5, y: 0, inside: false });
});
