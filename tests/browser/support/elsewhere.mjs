// Another machine for the browser tests: a network namespace of the test's own, joined to this one by a veth pair,
// with a Chromium inside it that reaches grelvane at the address of this side's end, as a browser elsewhere on the
// network would (its peer address is no loopback one). The pair's two addresses come from the process id, so runs
// side by side never share them. Needs root and iproute2.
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
  const name = `grelvane-${process.pid}`;
  const [hereLink, thereLink] = [`gvh${process.pid}`, `gvo${process.pid}`];
  const { here, there } = pairAddresses(process.pid);
  const folder = mkdtempSync(join(tmpdir(), 'grelvane-elsewhere-'));
  try {
    ip('netns', 'add', name);
    ip('link', 'add', hereLink, 'type', 'veth', 'peer', 'name', thereLink);
    ip('link', 'set', thereLink, 'netns', name);
    ip('addr', 'add', `${here}/30`, 'dev', hereLink);
    ip('link', 'set', hereLink, 'up');
    ip('netns', 'exec', name, 'ip', 'addr', 'add', `${there}/30`, 'dev', thereLink);
    ip('netns', 'exec', name, 'ip', 'link', 'set', thereLink, 'up');
    ip('netns', 'exec', name, 'ip', 'link', 'set', 'lo', 'up');
  } catch (error) {
    try { ip('netns', 'del', name); } catch { /* never made */ }
    rmSync(folder, { recursive: true, force: true });
    return { missing: `no network namespace: ${error.stderr?.toString().trim() || error.message}` };
  }
  // Playwright starts this in place of Chromium; the namespace keeps its pipes.
  const browser = join(folder, 'chromium-elsewhere');
  writeFileSync(browser, `#!/bin/sh\nexec ip netns exec ${name} ${chromiumPath()} "$@"\n`);
  chmodSync(browser, 0o755);
  return {
    here,
    there,
    browser,
    remove() {
      ip('netns', 'del', name);  // takes the pair with it
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
