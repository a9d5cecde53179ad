// A page whose name its owner points at this machine (DNS rebinding, as --host-resolver-rules plays it) meets the
// Host check: Grelvane answers it with 421, unless the name is one of HTTP_HOSTS. No rig needed.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { freePort, launchBrowser, startGrelvane } from './support/grelvane.mjs';

let browser;
const started = [];

before(async () => {
  browser = await launchBrowser(['--host-resolver-rules=MAP rebind.test 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1']);
});

after(async () => {
  await browser?.close();
  for (const grelvane of started) await grelvane.stop();
});

async function grelvaneWith(settings) {
  const grelvane = await startGrelvane({ HTTP_PORT_CFG: await freePort(), ...settings });
  started.push(grelvane);
  return grelvane;
}

// The status and text of the page the browser shows for the address.
async function visit(address) {
  const page = await browser.context.newPage();
  try {
    const answer = await page.goto(address);
    return { status: answer.status(), text: await page.textContent('body') };
  } finally {
    await page.close();
  }
}

test('a rebound name gets 421 and a page that names the setting; the machine\'s own address is served', async () => {
  const grelvane = await grelvaneWith({});
  const { port } = new URL(grelvane.address);
  const rebound = await visit(`http://rebind.test:${port}/`);
  assert.equal(rebound.status, 421);
  assert.match(rebound.text, /HTTP_HOSTS/);
  assert.doesNotMatch(rebound.text, /POP_PASSWORD|Login/i);
  assert.equal((await visit(`${grelvane.address}/`)).status, 200);
});

test('a name of HTTP_HOSTS is served', async () => {
  const grelvane = await grelvaneWith({ HTTP_HOSTS: 'rebind.test' });
  const { port } = new URL(grelvane.address);
  assert.equal((await visit(`http://rebind.test:${port}/`)).status, 200);
});
