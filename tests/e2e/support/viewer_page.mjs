// Headless Debian Chromium showing the viewer page, and the few things tests do with the page.
import { chromium } from 'playwright-core';
import { fileURLToPath } from 'node:url';
import { serveFolder } from './static_server.mjs';

export const VIEWER_DIR = fileURLToPath(new URL('../../../viewer/web/', import.meta.url));

export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.ORVANE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
      // No mDNS names for local candidates: nothing goes out on the LAN.
      '--disable-features=WebRtcHideLocalIpsWithMdns',
    ],
  });
}

// The browser and the page's http server for a suite; close() ends both.
export async function startViewerRig() {
  const [browser, server] = await Promise.all([launchChromium(), serveFolder(VIEWER_DIR)]);
  return {
    browser,
    url: server.url,
    async openViewer({ viewport = { width: 1280, height: 800 } } = {}) {
      const context = await browser.newContext({ viewport });
      const page = await context.newPage();
      page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
      await page.goto(server.url);
      return page;
    },
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

export async function connectViewer(page, { pairingText, address }) {
  await page.fill('#pairing', pairingText);
  await page.fill('#address', address);
  await page.click('#connect');
}

export const statusOf = (page) => page.evaluate(() => ({
  state: document.getElementById('status').dataset.state,
  text: document.getElementById('status-text').textContent,
  title: document.getElementById('overlay-title').textContent,
  message: document.getElementById('overlay-text').textContent,
  overlayVisible: !document.getElementById('overlay').hidden,
}));

export const waitForStatus = (page, state, timeout = 15000) =>
  page.waitForFunction((s) => document.getElementById('status').dataset.state === s, state, { timeout });
