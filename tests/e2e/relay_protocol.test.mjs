// The viewer page's relay wire code under node: the room and credentials URLs it derives from a
// pairing (the same text the host derives), and its reading of the credentials answer.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { sessionId } from '../../viewer/web/js/local_auth.js';
import { decodeIceServers, relaySocketUrl, turnCredentialsUrl } from '../../viewer/web/js/wire.js';

const SID = '0123456789abcdef0123456789abcdef';

test('room and credentials URLs follow the pairing\'s relay base as written', async () => {
  const cases = [
    ['wss://relay.example.net', 'wss://relay.example.net/v1/rdp/SID/ws?role=viewer',
      'https://relay.example.net/v1/rdp/SID/turn-credentials'],
    ['ws://127.0.0.1:8080', 'ws://127.0.0.1:8080/v1/rdp/SID/ws?role=viewer',
      'http://127.0.0.1:8080/v1/rdp/SID/turn-credentials'],
    // The scheme is matched without regard to case; the rest keeps its case.
    ['WSS://Relay.Example.net/Base', 'WSS://Relay.Example.net/Base/v1/rdp/SID/ws?role=viewer',
      'https://Relay.Example.net/Base/v1/rdp/SID/turn-credentials'],
    // A trailing slash gives a double one, as on the host.
    ['wss://r.example/', 'wss://r.example//v1/rdp/SID/ws?role=viewer',
      'https://r.example//v1/rdp/SID/turn-credentials'],
  ];
  for (const [base, room, credentials] of cases) {
    assert.equal(relaySocketUrl(base, SID, 'viewer'), room.replace('SID', SID), base);
    assert.equal(turnCredentialsUrl(base, SID), credentials.replace('SID', SID), base);
  }
  // The page and the host name the same room for a secret; the secret is in neither URL.
  const secret = 'q3Jx9_Lm-2TzVb8wKcY0Ea';
  const sid = await sessionId(secret);
  for (const url of [relaySocketUrl('wss://r.example', sid, 'viewer'), turnCredentialsUrl('wss://r.example', sid)]) {
    assert.ok(url.includes(`/v1/rdp/${sid}/`));
    assert.ok(!url.includes(secret));
  }
});

test('the credentials answer becomes RTCIceServer records, or nothing when it is not one', () => {
  const turn = { urls: ['turn:127.0.0.1:3478?transport=udp'], username: '1767225600:abc', credential: 'c3VwZXI=' };
  const accepted = [
    [{ iceServers: [{ urls: ['stun:127.0.0.1:3478'] }, turn] }, [{ urls: ['stun:127.0.0.1:3478'] }, turn]],
    [{ iceServers: [{ urls: 'turn:h:3478', username: 'u', credential: 'p', extra: 1 }], stunOnly: false },
      [{ urls: ['turn:h:3478'], username: 'u', credential: 'p' }]],
    [{ iceServers: [{ urls: ['stun:h'], username: null }] }, [{ urls: ['stun:h'] }]],
    [{ iceServers: [] }, []],
  ];
  for (const [body, servers] of accepted) assert.deepEqual(decodeIceServers(JSON.stringify(body)), servers);

  const refused = [
    'not json', '[]', '{}', '{"iceServers":{}}', '{"iceServers":[{}]}', '{"iceServers":[{"urls":3}]}',
    '{"iceServers":[{"urls":["turn:h",7]}]}', '{"iceServers":[{"urls":"turn:h","username":5}]}',
    '{"iceServers":[{"urls":"turn:h","credential":[]}]}', '{"iceServers":[null]}',
  ];
  for (const text of refused) assert.equal(decodeIceServers(text), null, text);
});
