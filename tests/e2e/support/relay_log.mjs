// The log of the relay that scripts/test.sh runs (ORVANE_TEST_RELAY_LOG), read as it grows: every
// new line is kept with the time it was seen, so a test can observe joins, leaves and refusals
// from the relay's side and the gaps between them.
import { closeSync, openSync, readSync, statSync } from 'node:fs';
import { createHash } from 'node:crypto';

const POLL_MS = 20;

// The session id a pairing secret names its relay room with (the same derivation as host and page).
export const sessionIdOf = (secret) =>
  createHash('sha256').update(`ktn1:${secret}`, 'utf8').digest('hex').slice(0, 32);

export class RelayLog {
  // Follows `path` from its current end; lines written before are not seen.
  constructor(path) {
    this.path = path;
    this.offset = statSync(path).size;
    this.partial = '';
    this.entries = [];  // { at: ms since epoch, line }
    this.timer = setInterval(() => this.poll(), POLL_MS);
  }

  poll() {
    const size = statSync(this.path).size;
    if (size <= this.offset) return;
    const fd = openSync(this.path, 'r');
    const buffer = Buffer.alloc(size - this.offset);
    readSync(fd, buffer, 0, buffer.length, this.offset);
    closeSync(fd);
    this.offset = size;
    const at = Date.now();
    const lines = (this.partial + buffer.toString('utf8')).split('\n');
    this.partial = lines.pop();
    for (const line of lines) this.entries.push({ at, line });
  }

  // Entries whose line matches `pattern`, in order.
  matching(pattern) {
    this.poll();
    return this.entries.filter((e) => pattern.test(e.line));
  }

  // Every line seen so far (for failure messages and for searching the whole text).
  text() {
    this.poll();
    return this.entries.map((e) => e.line).join('\n');
  }

  close() {
    clearInterval(this.timer);
  }
}
