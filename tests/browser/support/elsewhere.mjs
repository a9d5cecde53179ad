// Another machine for the browser tests: two network namespaces of the test's own, this machine's and the other's,
// joined by a veth pair. Grelvane runs in the first, a Chromium in the second reaches it at the address of the
// first one's end, as a browser elsewhere on the network would (its peer address is no loopback one). Nothing
// changes in the namespace the other tests run in, whose browsers would take a new link for a changed network. The
// pair's two addresses come from the process id, so runs side by side never share them. Needs root and iproute2.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromiumPath } from './grelvane.mjs';

function ip(...args) {
  execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

// 10.0.0.0/8 holds 2^22 pairs of a /30 each: one per possible process id.
function pairAddresses(pid) {
  const base = (10 << 24) + (pid << 2);
  const dotted = (n) => [n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255].join('.');
  return { here: dotted(base + 1), there: dotted(base + 2) };
}

// The other machine, or why there can be none here.
export function otherMachine() {
  if (process.getuid() !== 0) return { missing: 'another machine needs root (a network namespace)' };
  const [hereSpace, thereSpace] = [`grelvane-${process.pid}-here`, `grelvane-${process.pid}-there`];
  const { here, there } = pairAddresses(process.pid);
  const inSpace = (space, ...args) => ip('netns', 'exec', space, 'ip', ...args);
  const folder = mkdtempSync(join(tmpdir(), 'grelvane-elsewhere-'));
  const removeSpaces = () => {
    for (const space of [hereSpace, thereSpace]) {
      try { ip('netns', 'del', space); } catch { /* never made */ }
    }
  };
  try {
    ip('netns', 'add', hereSpace);
    ip('netns', 'add', thereSpace);
    inSpace(hereSpace, 'link', 'add', 'gvhere', 'type', 'veth', 'peer', 'name', 'gvthere', 'netns', thereSpace);
    for (const [space, link, address] of [[hereSpace, 'gvhere', here], [thereSpace, 'gvthere', there]]) {
      inSpace(space, 'addr', 'add', `${address}/30`, 'dev', link);
      inSpace(space, 'link', 'set', link, 'up');
      inSpace(space, 'link', 'set', 'lo', 'up');
    }
  } catch (error) {
    removeSpaces();
    rmSync(folder, { recursive: true, force: true });
    return { missing: `no network namespace: ${error.stderr?.toString().trim() || error.message}` };
  }
  // Playwright starts this in place of Chromium; the namespace keeps its pipes.
  const browser = join(folder, 'chromium-elsewhere');
  writeFileSync(browser, `#!/bin/sh\nexec ip netns exec ${thereSpace} ${chromiumPath()} "$@"\n`);
  chmodSync(browser, 0o755);
  return {
    here,
    browser,
    // What starts a program in this machine's namespace.
    hereLauncher: ['ip', 'netns', 'exec', hereSpace],
    remove() {
      removeSpaces();  // takes the pair with them
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
