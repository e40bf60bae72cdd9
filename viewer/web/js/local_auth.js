// The viewer's half of the LAN challenge-response: both sides prove they hold the pairing secret
// with HMAC-SHA-256 over the two nonces, and the secret never crosses the network.

import { encodeJson } from './wire.js';

export const VIEWER_LABEL = 'qap-xaure-i3-smmajm';
export const HOST_LABEL = 'amh-hdbkr-s7-vdwl';

const utf8 = new TextEncoder();

function base64(bytes) {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

// Page contexts served over plain http from another machine have no SubtleCrypto.
export const cryptoAvailable = () => Boolean(globalThis.crypto && globalThis.crypto.subtle);

// 16 random bytes as padded Base64 (24 characters).
export function randomNonce() {
  return base64(crypto.getRandomValues(new Uint8Array(16)));
}

// Base64 of HMAC-SHA-256 under the secret's UTF-8 bytes over "label|hostNonce|viewerNonce".
// The nonces go in as their Base64 text, never decoded.
export async function proof(secret, label, hostNonce, viewerNonce) {
  const key = await crypto.subtle.importKey('raw', utf8.encode(secret), { name: 'HMAC', hash: 'SHA-256' },
    false, ['sign']);
  const mac = await crypto.subtle.sign('HMAC', key, utf8.encode(`${label}|${hostNonce}|${viewerNonce}`));
  return base64(new Uint8Array(mac));
}

// Compares every byte whatever the first difference, so timing does not reveal how much matched.
export function constantTimeEqual(a, b) {
  const x = utf8.encode(a);
  const y = utf8.encode(b);
  if (x.length !== y.length) return false;
  let diff = 0;
  for (let i = 0; i < x.length; i++) diff |= x[i] ^ y[i];
  return diff === 0;
}

// Handshake frames {"t","n","p"}: absent keys are left out, never null.
export function encodeFrame({ t, n, p }) {
  const frame = { t };
  if (n !== undefined && n !== null) frame.n = n;
  if (p !== undefined && p !== null) frame.p = p;
  return encodeJson(frame);
}

export function decodeFrame(text) {
  let o;
  try {
    o = JSON.parse(text);
  } catch {
    return null;
  }
  if (o === null || typeof o !== 'object' || Array.isArray(o) || typeof o.t !== 'string') return null;
  const optional = (v) => (v === undefined || v === null ? null : v);
  const n = optional(o.n);
  const p = optional(o.p);
  if ((n !== null && typeof n !== 'string') || (p !== null && typeof p !== 'string')) return null;
  return { t: o.t, n, p };
}

// The session id the host derives from the secret (first 16 bytes of SHA-256("ktn1:" + secret),
// lower-case hex). Public: it names the relay room and the host's DNS-SD record.
export async function sessionId(secret) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', utf8.encode(`ktn1:${secret}`)));
  return [...digest.slice(0, 16)].map((b) => b.toString(16).padStart(2, '0')).join('');
}
