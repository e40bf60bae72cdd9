// What a browser suite needs before it can run. Inside scripts/test.sh (ORVANE_TEST_RUN_DIR set)
// everything must be there, so a gap fails the suite; outside it, the suite is skipped with the
// reason (exit code 77, which CTest reports as skipped).
import { existsSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const onPath = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' }).status === 0;

export const checks = {
  playwright: () => ({
    ok: existsSync(fileURLToPath(new URL('../node_modules/playwright-core/package.json', import.meta.url))),
    why: 'playwright-core is not installed (run: npm ci --prefix tests/e2e)',
  }),
  chromium: () => ({
    ok: existsSync(process.env.ORVANE_CHROMIUM || '/usr/bin/chromium'),
    why: 'Chromium is not installed (/usr/bin/chromium)',
  }),
  tools: (...tools) => {
    const missing = tools.filter((t) => !onPath(t));
    return { ok: missing.length === 0, why: `missing programs: ${missing.join(', ')}` };
  },
  file: (variable) => ({
    ok: Boolean(process.env[variable]) && existsSync(process.env[variable]),
    why: `${variable} does not name a built file (run the suite through CTest)`,
  }),
};

export function requirePrerequisites(results) {
  const missing = results.filter((r) => !r.ok).map((r) => r.why);
  if (missing.length === 0) return;
  if (process.env.ORVANE_TEST_RUN_DIR) {
    console.error(`FAIL: ${missing.join('; ')}`);
    process.exit(1);
  }
  console.log(`SKIP: ${missing.join('; ')}`);
  process.exit(77);
}
