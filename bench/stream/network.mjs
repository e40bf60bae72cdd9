// Network benchmark: orvane and the reference pipeline, each watched by headless Chromium on the
// moving pattern, through impaired links made in this process's network namespace (run through
// bench/network.sh, which makes the namespace). Per link: decoded frames/s, drawn -> decoded,
// frozen time, received bitrate, NACKs and retransmissions; for the 4 -> 1 -> 4 Mbit/s step, how
// long latency and bitrate take to recover.
// Environment: as bench/stream/run.mjs (ORVANE_BIN, ORVANE_BENCH_PATTERN, ORVANE_BENCH_REFERENCE,
// ORVANE_BENCH_PLUGIN_DIR, ORVANE_BENCH_OUT, ORVANE_BENCH_SIDES), plus ORVANE_BENCH_LINKS (comma-
// separated link names, all by default) and ORVANE_BENCH_QUICK.
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { HostRig, waitFor } from '../../tests/e2e/support/host_rig.mjs';
import { launchChromium } from '../../tests/e2e/support/viewer_page.mjs';
import { OrvaneSide, ReferenceSide, log, openPage, percentile, sleep } from './harness.mjs';

const QUICK = process.env.ORVANE_BENCH_QUICK === '1';
const WINDOW_S = QUICK ? 4 : 15;
const SETTLE_MS = QUICK ? 1000 : 3000;
// A gap longer than this between two decoded frames counts as frozen.
const FREEZE_GAP_MS = 150;
const STEP = { before: 5, low: 10, after: 12, highKbit: 4000, lowKbit: 1000 };

// rate: bottleneck in kbit/s ("-": none); loss: UDP drops per 1000; targets as the issue sets them.
const LINKS = [
  { name: 'clean', rate: '-', loss: 0, judge: () => 'compare with bench/run.sh' },
  {
    name: '2 % loss', rate: '-', loss: 20,
    judge: (f) => verdicts([f.fps >= 27, 'fps ≥ 27'], [f.frozenS <= 0.3, 'frozen ≤ 0.3 s'], [f.p95 <= 100, 'p95 ≤ 100']),
  },
  {
    name: '1.5 Mbit/s', rate: 1500, loss: 0,
    judge: (f) => verdicts([f.fps >= 15, 'fps ≥ 15'], [f.p50 <= 150, 'p50 ≤ 150'], [f.p95 <= 300, 'p95 ≤ 300'],
      [f.lastP50 <= 1.2 * f.firstP50, 'no growth']),
  },
  {
    name: '1.5 Mbit/s + 2 % loss', rate: 1500, loss: 20,
    judge: (f) => verdicts([f.fps >= 12, 'fps ≥ 12'], [f.p50 <= 200, 'p50 ≤ 200'], [f.frozenS <= 1, 'frozen ≤ 1 s']),
  },
  {
    name: '800 kbit/s', rate: 800, loss: 0,
    // Bounded: no standing queue (the last 5 s median under 300 ms) and no frame a second late.
    judge: (f) => verdicts([f.fps >= 5, 'fps ≥ 5'], [f.p95 <= 1000 && f.lastP50 <= 300, 'latency bounded']),
  },
  {
    name: 'step 4 → 1 → 4 Mbit/s', step: true,
    judge: (f) => verdicts([f.latencyBackS !== null && f.latencyBackS <= 3, '< 300 ms within 3 s'],
      [f.bitrateBackS !== null && f.bitrateBackS <= 10, '> 2 Mbit/s within 10 s']),
  },
];

function verdicts(...checks) {
  const missed = checks.filter(([ok]) => !ok).map(([, what]) => what);
  return missed.length === 0 ? 'met' : `NOT met: ${missed.join(', ')}`;
}

function setLink(rate, loss) {
  const r = spawnSync('bash', ['-c', `source scripts/lib/impaired_link.sh && orvane_link_set ${rate} ${loss}`],
    { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`cannot set the link: ${r.stderr}`);
}

const median = (values) => percentile(values, 50);
const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

// Time from `from` until the frames of a whole second all arrive within `limitMs`.
function recoveredAfter(series, from, limitMs) {
  const after = series.filter(([t]) => t >= from);
  for (let i = 0; i < after.length; i++) {
    const window = after.filter(([t]) => t >= after[i][0] && t < after[i][0] + 1000);
    const spansSecond = after.some(([t]) => t >= after[i][0] + 1000);
    if (spansSecond && window.every(([, l]) => l !== null && l < limitMs)) return (after[i][0] - from) / 1000;
  }
  return null;
}

async function measureLink(side, page, link) {
  setLink(link.step ? STEP.highKbit : link.rate, link.step ? 0 : link.loss);
  await side.connect(page);
  await waitFor(`${side.name}: first frame on ${link.name}`,
    () => page.evaluate(() => window.bench.firstFrameAt !== null), 60000);
  await sleep(SETTLE_MS);
  await page.evaluate(() => {
    Object.assign(window.bench, { latencies: [], received: [], presented: [], unreadable: 0, series: [], measuring: true });
  });
  const seconds = link.step ? STEP.before + STEP.low + STEP.after : WINDOW_S;
  const stats0 = await page.evaluate(() => window.receiverStats());
  const start = Date.now();
  const perSecond = [];
  let previous = { at: start, stats: stats0 };
  const marks = {};
  for (let i = 1; i <= seconds; i++) {
    await sleep(Math.max(0, start + i * 1000 - Date.now()));
    const now = { at: Date.now(), stats: await page.evaluate(() => window.receiverStats()) };
    const bytes = now.stats.bytesReceived + now.stats.headerBytesReceived -
      previous.stats.bytesReceived - previous.stats.headerBytesReceived;
    perSecond.push([now.at, (bytes * 8) / (now.at - previous.at)]);  // kbit/s
    previous = now;
    if (link.step && i === STEP.before) {
      setLink(STEP.lowKbit, 0);
      marks.drop = Date.now();
    }
    if (link.step && i === STEP.before + STEP.low) {
      setLink(STEP.highKbit, 0);
      marks.rise = Date.now();
    }
  }
  const end = Date.now();
  const stats1 = previous.stats;
  const series = await page.evaluate(() => {
    window.bench.measuring = false;
    return window.bench.series;
  });
  const delta = (k) => stats1[k] - stats0[k];
  const latencies = series.filter(([, l]) => l !== null).map(([, l]) => l);
  const inRange = (from, to) => series.filter(([t, l]) => l !== null && t >= from && t < to).map(([, l]) => l);
  // Frozen: gaps over FREEZE_GAP_MS between decoded frames, the window's edges included.
  const times = [start, ...series.map(([t]) => t), end];
  let frozenMs = 0;
  const freezes = [];  // [start, length] in ms from the window's start
  for (let i = 1; i < times.length; i++) {
    if (times[i] - times[i - 1] <= FREEZE_GAP_MS) continue;
    frozenMs += times[i] - times[i - 1];
    freezes.push([times[i - 1] - start, times[i] - times[i - 1]]);
  }
  const f = {
    seconds: (end - start) / 1000,
    frameWidth: stats1.frameWidth,
    fps: delta('framesDecoded') / ((end - start) / 1000),
    p50: median(latencies),
    p95: percentile(latencies, 95),
    firstP50: median(inRange(start, start + 5000)),
    lastP50: median(inRange(end - 5000, end)),
    frozenS: frozenMs / 1000,
    freezes,
    receivedKbit: ((delta('bytesReceived') + delta('headerBytesReceived')) * 8) / (end - start),
    nacks: delta('nackCount'),
    retransmitted: delta('retransmittedPacketsReceived'),
    lost: delta('packetsLost'),
    unreadable: series.filter(([, l]) => l === null).length,
    latencyBackS: marks.drop ? recoveredAfter(series, marks.drop, 300) : null,
    bitrateBackS: marks.rise ? ((perSecond.find(([t, k]) => t > marks.rise && k > 2000)?.[0] ?? NaN) - marks.rise) / 1000 : null,
    // The pattern may need less than 2 Mbit/s: also the time until the bitrate before the drop is back (90 %).
    bitrateBeforeKbit: marks.drop ? mean(perSecond.filter(([t]) => t <= marks.drop).map(([, k]) => k)) : null,
    perSecondKbit: perSecond.map(([, k]) => Math.round(k)),
  };
  if (Number.isNaN(f.bitrateBackS)) f.bitrateBackS = null;
  if (marks.rise) {
    const back = perSecond.find(([t, k]) => t > marks.rise && k >= 0.9 * f.bitrateBeforeKbit);
    f.bitrateBackToBeforeS = back ? (back[0] - marks.rise) / 1000 : null;
  }
  await side.disconnect(page);
  await sleep(1000);
  return f;
}

const fmt = (v, digits = 0) => (v === null || v === undefined || !Number.isFinite(v) ? '–' : v.toFixed(digits));

function table(rows, load) {
  const lines = [
    '| link | host | decoded frames/s | drawn → decoded p50 / p95 (ms) | p50 first 5 s / last 5 s (ms) | frozen (s) | received kbit/s | NACKs | retransmitted | step: < 300 ms after (s) / > 2 Mbit/s after (s) / bitrate before back after (s) | target (orvane) |',
    '|---|---|---|---|---|---|---|---|---|---|---|',
  ];
  for (const { link, side, f } of rows) {
    lines.push(`| ${link.name} | ${side} | ${fmt(f.fps, 1)} | ${fmt(f.p50)} / ${fmt(f.p95)} | ${fmt(f.firstP50)} / ${fmt(f.lastP50)} | ` +
      `${fmt(f.frozenS, 2)} | ${fmt(f.receivedKbit)} | ${f.nacks} | ${f.retransmitted} | ` +
      `${link.step ? `${fmt(f.latencyBackS, 1)} / ${fmt(f.bitrateBackS, 1)} / ${fmt(f.bitrateBackToBeforeS, 1)}` : '–'} | ` +
      `${side === 'orvane' ? link.judge(f) : ''} |`);
  }
  lines.push('', `load average (1 min) before / after: ${load.before} / ${load.after}`);
  return lines.join('\n');
}

const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
const load = { before: loadavg() };
const sides = (process.env.ORVANE_BENCH_SIDES || 'orvane,reference').split(',');
const wanted = process.env.ORVANE_BENCH_LINKS ? process.env.ORVANE_BENCH_LINKS.split(',') : null;
const links = LINKS.filter((l) => !wanted || wanted.includes(l.name));
process.once('SIGTERM', () => process.exit(143));
const rig = new HostRig();
const rows = [];
let browser;
try {
  const display = await rig.startXvfb(1920, 1080);
  rig.busAddress = 'unix:path=/nonexistent/orvane-bench';
  Object.assign(process.env, {
    GST_PLUGIN_PATH: process.env.ORVANE_BENCH_PLUGIN_DIR,
    GST_REGISTRY: join(rig.dir, 'gst-registry.bin'),
    DBUS_SYSTEM_BUS_ADDRESS: 'unix:path=/nonexistent/orvane-bench-system',
  });
  const x = await rig.startXClient(process.env.ORVANE_BENCH_PATTERN);
  await x({ cmd: 'move' });
  browser = await launchChromium();
  const page = await openPage(browser);
  for (const name of sides) {
    const side = name === 'orvane' ? new OrvaneSide(rig, process.env.ORVANE_BIN)
      : new ReferenceSide(process.env.ORVANE_BENCH_REFERENCE, display);
    setLink('-', 0);
    await side.start();
    for (const link of links) {
      const f = await measureLink(side, page, link);
      log(`${name} on ${link.name}: ${JSON.stringify(f)}`);
      rows.push({ link, side: name, f });
    }
    setLink('-', 0);
    await side.stop();
  }
  await x({ cmd: 'quit' }).catch(() => {});
} finally {
  await browser?.close();
  await rig.stop();
}
load.after = loadavg();
console.log(table(rows, load));
if (process.env.ORVANE_BENCH_OUT) {
  writeFileSync(process.env.ORVANE_BENCH_OUT, JSON.stringify({
    rows: rows.map(({ link, side, f }) => ({ link: link.name, side, ...f })), load, at: new Date().toISOString(),
  }, null, 2));
}
