// The real processes of an end-to-end run, each private to the run: an Xvfb, a session bus with
// an unlocked gnome-keyring (the host keeps its pairing secret there), `orvane --headless` with
// its own HOME and XDG folders, and the recording X client. Everything stays on loopback.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves with the value `probe` returns once it is truthy; rejects after `ms` saying what it
// waited for (`what` may be a function, called then, to describe the last state seen).
export async function waitFor(what, probe, ms = 20000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    }
    await sleep(50);
  }
}

// A port on 127.0.0.1 that nothing listens on (taken and released again).
export function unusedPort() {
  return new Promise((resolve, reject) => {
    const s = createServer().once('error', reject).listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A child process whose stdout lines are kept and can be awaited.
class Child {
  constructor(name, command, args, options) {
    this.name = name;
    this.lines = [];
    this.waiters = [];
    this.exited = null;
    this.proc = spawn(command, args, { stdio: ['pipe', 'pipe', 'pipe'], ...options });
    this.proc.on('exit', (code, signal) => {
      this.exited = { code, signal };
      for (const w of this.waiters.splice(0)) w.reject(new Error(`${name} exited (${code ?? signal})`));
    });
    this.proc.on('error', (e) => { this.exited = { error: e.message }; });
    createInterface({ input: this.proc.stdout }).on('line', (line) => this.onLine(line));
    this.stderr = '';
    this.proc.stderr.on('data', (d) => {
      this.stderr += d;
      if (process.env.ORVANE_E2E_VERBOSE) process.stderr.write(`[${name}] ${d}`);
    });
  }

  onLine(line) {
    this.lines.push(line);
    if (process.env.ORVANE_E2E_VERBOSE) console.log(`[${this.name}] ${line}`);
    for (const w of [...this.waiters]) {
      const m = w.pattern.exec(line);
      if (m) {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        w.resolve(m);
      }
    }
  }

  // The first line (already seen or still to come) matching `pattern`.
  line(pattern, ms = 20000) {
    for (const l of this.lines) {
      const m = pattern.exec(l);
      if (m) return Promise.resolve(m);
    }
    if (this.exited) return Promise.reject(new Error(`${this.name} exited: ${this.stderr.slice(-2000)}`));
    return new Promise((resolve, reject) => {
      const w = { pattern, resolve, reject };
      this.waiters.push(w);
      setTimeout(() => {
        if (!this.waiters.includes(w)) return;
        this.waiters.splice(this.waiters.indexOf(w), 1);
        reject(new Error(`${this.name}: no line matching ${pattern} (stderr: ${this.stderr.slice(-2000)})`));
      }, ms);
    });
  }

  async stop(signal = 'SIGTERM') {
    if (this.exited) return this.exited;
    const done = new Promise((r) => this.proc.once('exit', (code, sig) => r({ code, signal: sig })));
    this.proc.kill(signal);
    const timer = setTimeout(() => this.proc.kill('SIGKILL'), 10000);
    const result = await done;
    clearTimeout(timer);
    return result;
  }
}

// Starts and stops the run's processes; stop() ends them in reverse order and removes the folder.
export class HostRig {
  constructor() {
    this.dir = mkdtempSync(join(process.env.ORVANE_TEST_RUN_DIR || tmpdir(), 'orvane-e2e-'));
    this.children = [];
    // Nothing of ours outlives the suite, even when it dies half-way.
    process.once('exit', () => {
      for (const c of this.children) if (!c.exited) c.proc.kill('SIGKILL');
    });
  }

  track(child) {
    this.children.push(child);
    return child;
  }

  // Xvfb on a display it picks itself; resolves with ":N".
  async startXvfb(width, height) {
    const xvfb = this.track(new Child('Xvfb', 'Xvfb', [
      '-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-noreset', '-nolisten', 'tcp',
      '+extension', 'RANDR',
    ], { stdio: ['ignore', 'pipe', 'pipe', 'pipe'] }));
    let number = '';
    xvfb.proc.stdio[3].on('data', (d) => { number += d; });
    await waitFor('Xvfb to announce its display', () => number.includes('\n') || xvfb.exited);
    if (xvfb.exited) throw new Error(`Xvfb did not start: ${xvfb.stderr}`);
    this.display = `:${number.trim()}`;
    return this.display;
  }

  xrandr(...args) {
    const r = spawnSync('xrandr', args, { env: { ...process.env, DISPLAY: this.display }, encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`xrandr ${args.join(' ')} failed: ${r.stderr}`);
    return r.stdout;
  }

  // A session bus of our own with gnome-keyring's Secret Service on it, unlocked without a prompt.
  async startKeyring() {
    const base = join(this.dir, 'keyring');
    const folders = ['home', 'data', 'config', 'runtime'].map((f) => join(base, f));
    for (const f of folders) mkdirSync(f, { recursive: true });
    chmodSync(folders[3], 0o700);
    const env = { ...process.env, HOME: folders[0], XDG_DATA_HOME: folders[1], XDG_CONFIG_HOME: folders[2],
      XDG_RUNTIME_DIR: folders[3] };
    delete env.DISPLAY;  // with a display the keyring's prompter waits forever
    delete env.WAYLAND_DISPLAY;
    const socket = join(folders[3], 'bus');
    this.busAddress = `unix:path=${socket}`;
    this.track(new Child('dbus', 'dbus-daemon',
      ['--session', '--nofork', '--nopidfile', `--address=${this.busAddress}`], { env }));
    await waitFor('the session bus', () => existsSync(socket));
    env.DBUS_SESSION_BUS_ADDRESS = this.busAddress;
    const keyring = this.track(new Child('gnome-keyring', 'gnome-keyring-daemon',
      ['--foreground', '--unlock', '--components=secrets'], { env }));
    keyring.proc.stdin.end(randomBytes(18).toString('base64'));  // creates the login keyring with it
    await waitFor('the Secret Service', () => {
      const r = spawnSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus',
        '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'],
      { env, encoding: 'utf8' });
      return r.stdout && r.stdout.includes('boolean true');
    });
  }

  // The recording X client; resolves with a function that sends one command and awaits its reply.
  async startXClient(bin) {
    const client = this.track(new Child('x-client', bin, [], { env: { ...process.env, DISPLAY: this.display } }));
    await client.line(/"ready":true/);
    let queue = Promise.resolve();
    this.x = (cmd) => {
      const result = queue.then(() => {
        const answered = client.lines.length;
        client.proc.stdin.write(`${JSON.stringify(cmd)}\n`);
        return waitFor(`the X client's answer to ${cmd.cmd}`, () => client.lines.length > answered, 10000)
          .then(() => JSON.parse(client.lines[answered]));
      });
      queue = result.catch(() => {});
      return result;
    };
    return this.x;
  }

  // `orvane --headless` with private HOME and XDG folders, ICE on loopback and the relay pointed at
  // `relayUrl` (by default a closed loopback port). Resolves with the pairing text and the LAN
  // port it printed.
  async startHost(bin, { relayUrl, home = join(this.dir, 'host') } = {}) {
    const xdg = Object.fromEntries(['config', 'data', 'state', 'cache', 'runtime'].map((f) => {
      mkdirSync(join(home, f), { recursive: true });
      return [`XDG_${f.toUpperCase()}_${f === 'runtime' ? 'DIR' : 'HOME'}`, join(home, f)];
    }));
    chmodSync(join(home, 'runtime'), 0o700);
    const env = {
      ...process.env, ...xdg, HOME: home, DISPLAY: this.display, DBUS_SESSION_BUS_ADDRESS: this.busAddress,
      KTN_ICE_LOOPBACK: '1', KTN_RELAY_URL: relayUrl || `ws://127.0.0.1:${await unusedPort()}`,
    };
    const host = this.track(new Child('orvane', bin, ['--headless'], { env }));
    this.host = host;
    const [, pairingText] = await host.line(/^pairing: (\{.*\})$/);
    const [, port] = await host.line(/^lan: listening on port (\d+)$/);
    return { pairingText, port: Number(port) };
  }

  async stop() {
    for (const child of this.children.reverse()) await child.stop();
    this.children = [];
    rmSync(this.dir, { recursive: true, force: true });
  }
}
