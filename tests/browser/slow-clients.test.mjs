// The web listener under 98 connections from seven addresses that send nothing or trickle a byte a second: 10,000
// requests of one fast client over a mix of pages are all answered, and the program still serves once the slow
// ones are gone. No browser and no rig needed.
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { after, before, test } from 'node:test';
import { freePort, startGrelvane } from './support/grelvane.mjs';
import { holdSlowConnections } from './support/slow-clients.mjs';

const kSlowClients = 98;
const kRequests = 10000;
// Pages that need no session: the login page, the icon, a page of an old session, an unknown route.
const kMix = ['/', '/grelvane.ico', `/displayspambox.htm?s=${'A'.repeat(64)}`, '/no-such-page.htm'];

let grelvane;
let port;

before(async () => {
  grelvane = await startGrelvane({ HTTP_PORT_CFG: await freePort() });
  port = Number(new URL(grelvane.address).port);
});

after(async () => {
  await grelvane?.stop();
});

// The status of one GET on a fresh connection, or the error's code.
function statusOf(path) {
  return new Promise((resolve) => {
    const sent = request({ host: '127.0.0.1', port, path, agent: false }, (answer) => {
      answer.resume();
      answer.once('end', () => resolve(answer.statusCode));
    });
    sent.once('error', (error) => resolve(error.code));
    sent.end();
  });
}

test('a fast client gets every answer while 98 slow ones hold their connections', async () => {
  const expected = await Promise.all(kMix.map(statusOf));
  assert.equal(expected[0], 200);
  const slow = await holdSlowConnections(port, kSlowClients);
  const unexpected = [];
  try {
    for (let i = 0; i < kRequests; i++) {
      const status = await statusOf(kMix[i % kMix.length]);
      if (status !== expected[i % kMix.length]) unexpected.push(`${kMix[i % kMix.length]}: ${status}`);
    }
  } finally {
    slow.stop();
  }
  assert.deepEqual(unexpected.slice(0, 5), [], `${unexpected.length} requests of ${kRequests} went wrong`);
  assert.equal(await statusOf('/'), 200);
});
