// Shared pieces of the browser tests: Debian's Chromium driven by playwright-core, and a real grelvane started
// in a temporary program folder against the test rig's mail servers.
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export function chromiumPath() {
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

// A headless Chromium with a fresh profile that looks up no host but loopback; `args` adds to its flags, and
// `executablePath` starts it another way.
export async function launchBrowser(args = [], executablePath = chromiumPath()) {
  const profile = mkdtempSync(join(tmpdir(), 'grelvane-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
      ...args],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The rig's export lines ("export NAME=value") as an object.
export function rigEnvironment() {
  const folder = process.env.GRELVANE_RIG;
  if (!folder || !existsSync(join(folder, 'env'))) return null;
  const values = {};
  for (const line of readFileSync(join(folder, 'env'), 'utf8').split('\n')) {
    const match = /^export (\w+)=(.*)$/.exec(line.trim());
    if (match) values[match[1]] = match[2].replace(/^['"]|['"]$/g, '');
  }
  return values;
}

// A port that was free a moment ago.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function settingsText(settings) {
  return Object.entries(settings).map(([key, value]) => `${key}=${value}\r\n`).join('');
}

// Starts grelvane from a copy of the built program folder with these settings (null: no settings file, as a new
// install), through `launcher` when given (a command that runs the rest); resolves once it serves, with the web
// address its start message shows.
export async function startGrelvane(settings, launcher = []) {
  const folder = mkdtempSync(join(tmpdir(), 'grelvane-browser-'));
  cpSync(process.env.GRELVANE_PROGRAM_DIR, folder, { recursive: true });
  if (settings) writeFileSync(join(folder, 'Grelvane.ini'), settingsText(settings));
  const [command, ...args] = [...launcher, join(folder, 'grelvane')];
  const child = spawn(command, args, {
    cwd: folder,
    env: { ...process.env, QT_QPA_PLATFORM: 'offscreen', XDG_CONFIG_HOME: join(folder, 'config') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stderr.on('data', (chunk) => { output += chunk; });
  const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`grelvane did not start:\n${output}`)), 15000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /use the address: (https?:\/\/\S+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.once('exit', (code) => reject(new Error(`grelvane ended with ${code}:\n${output}`)));
  });
  return {
    address,
    folder,
    log: () => readFileSync(join(folder, 'Grelvane.log'), 'utf8'),
    async stop() {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await ended;
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// Settings of a grelvane that logs on to the rig's mailbox, serving on a free loopback port. Null without a rig,
// unless the test run requires one.
export async function rigSettings() {
  const rig = rigEnvironment();
  if (!rig && process.env.GRELVANE_REQUIRE_RIG === '1') throw new Error('the test rig is not running (GRELVANE_RIG)');
  if (!rig) return null;
  return {
    POP_SERVER: `${rig.GRELVANE_RIG_HOST}:${rig.GRELVANE_RIG_POP3_PORT}`,
    POP_ACCOUNT: rig.GRELVANE_RIG_USER,
    POP_PASSWORD: rig.GRELVANE_RIG_PASSWORD,
    SMTP_SERVER: `${rig.GRELVANE_RIG_HOST}:${rig.GRELVANE_RIG_SMTP_PORT}`,
    HTTP_PORT_CFG: await freePort(),
  };
}

// The requests the browser makes for any host but the interface's own, as they happen. A request that the page's
// policy stops never reaches the network and is taken off again.
export function watchOutsideRequests(context, address) {
  const outside = [];
  context.on('request', (request) => {
    if (!request.url().startsWith(address) && !request.url().startsWith('data:')) outside.push(request.url());
  });
  context.on('requestfailed', (request) => {
    if (['csp', 'net::ERR_BLOCKED_BY_CSP'].includes(request.failure()?.errorText)) {
      outside.splice(outside.indexOf(request.url()), 1);
    }
  });
  return outside;
}

// Fills in the login page and sends it; resolves once sent, whatever the answer.
export async function submitLogin(page, address, account, password) {
  await page.goto(`${address}/`);
  await page.fill('input[name=POP_ACCOUNT]', account);
  await page.fill('input[name=POP_PASSWORD]', password);
  await page.click('button[type=submit]');
}

// Logs on through the login page; resolves on the SpamBox page the login leads to.
export async function logIn(page, address, user) {
  await submitLogin(page, address, user.name, user.password);
  await page.waitForURL(/displaySpambox\.htm\?s=[A-Z]{64}$/);
}
