// Another site's page that a logged-in user opens on this machine: its <img> tags aimed at UNLOADME and
// logout.cgi neither end Grelvane nor the session. No rig needed.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';
import { freePort, launchBrowser, startGrelvane, submitLogin } from './support/grelvane.mjs';

let grelvane;
let browser;
let evilSite;

before(async () => {
  grelvane = await startGrelvane({ HTTP_PORT_CFG: await freePort(), POP_ACCOUNT: 'alice', POP_PASSWORD: 'pw' });
  const target = grelvane.address;
  evilSite = createServer((request, answer) => {
    answer.writeHead(200, { 'Content-Type': 'text/html' });
    answer.end(`<img src="${target}/logout.cgi"><img src="${target}/UNLOADME">`);
  });
  await new Promise((resolve) => evilSite.listen(0, '127.0.0.1', resolve));
  browser = await launchBrowser(['--host-resolver-rules=MAP evil.test 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1']);
});

after(async () => {
  await browser?.close();
  await grelvane?.stop();
  evilSite?.close();
});

test('a cross-site <img> ends neither Grelvane nor the session', async () => {
  const page = await browser.context.newPage();
  await submitLogin(page, grelvane.address, 'alice', 'pw');
  await page.waitForURL(/displaySpambox\.htm\?s=[A-Z]{64}$/);
  const spamBox = page.url();

  const evil = await browser.context.newPage();
  const tried = new Set();
  const settled = (request) => tried.add(new URL(request.url()).pathname);
  browser.context.on('requestfinished', settled);
  browser.context.on('requestfailed', settled);
  await evil.goto(`http://evil.test:${evilSite.address().port}/`);
  await evil.waitForFunction(() => [...document.images].every((image) => image.complete));
  assert.ok(tried.has('/UNLOADME') && tried.has('/logout.cgi'), [...tried].join(' '));

  await page.goto(spamBox);
  assert.doesNotMatch(await page.textContent('body'), /Your session has ended/);
  const log = grelvane.log();
  assert.match(log, /\*\*Refused a request from another site's page: UNLOADME\r\n/);
  assert.match(log, /\*\*Refused a request from another site's page: logout\.cgi\r\n/);
  assert.doesNotMatch(log, /Closing Grelvane|Logout\r\n/);
});
