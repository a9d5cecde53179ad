// HTTPS with the user's certificate: Chromium, trusting only the test CA, logs in over TLS; plain HTTP on the same
// port gets no page. No rig needed.
import assert from 'node:assert/strict';
import { request as httpRequest } from 'node:http';
import { request as httpsRequest } from 'node:https';
import { after, before, test } from 'node:test';
import { makeTestCertificates } from './support/certificates.mjs';
import { freePort, launchBrowser, startGrelvane, submitLogin } from './support/grelvane.mjs';

const kAccount = 'alice';
const kPassword = 'tls-pw';
let certificates;
let grelvane;
let browser;

before(async () => {
  certificates = makeTestCertificates();
  grelvane = await startGrelvane({
    HTTP_PORT_CFG: await freePort(), POP_ACCOUNT: kAccount, POP_PASSWORD: kPassword,
    HTTP_TLS_CERT: certificates.certificate, HTTP_TLS_KEY: certificates.key,
  });
  browser = await launchBrowser([certificates.chromiumTrustFlag]);
});

after(async () => {
  await browser?.close();
  await grelvane?.stop();
  certificates?.remove();
});

// What one GET of `/` on a fresh connection brings: the status, or the error's code.
function answerOf(request, options) {
  return new Promise((resolve) => {
    const sent = request({ ...options, path: '/', agent: false, timeout: 5000 }, (answer) => {
      answer.resume();
      answer.once('end', () => resolve(answer.statusCode));
    });
    sent.once('timeout', () => sent.destroy(new Error('timeout')));
    sent.once('error', (error) => resolve(error.code ?? error.message));
    sent.end();
  });
}

test('the start message shows the https address, and the log-in goes over TLS', async () => {
  assert.match(grelvane.address, /^https:\/\/127\.0\.0\.1:\d+$/);
  const page = await browser.context.newPage();
  const loginPage = await page.goto(`${grelvane.address}/`);
  const security = await loginPage.securityDetails();
  assert.match(security.protocol, /^TLS 1\.[23]$/);
  assert.equal(security.issuer, 'Grelvane Browser Test CA');
  await submitLogin(page, grelvane.address, kAccount, kPassword);
  await page.waitForURL(/^https:\/\/127\.0\.0\.1:\d+\/displaySpambox\.htm\?s=[A-Z]{64}$/);
  await page.close();
});

test('plain HTTP and TLS below 1.2 get no page', async () => {
  const { hostname, port } = new URL(grelvane.address);
  assert.notEqual(await answerOf(httpRequest, { host: hostname, port }), 200);
  // The client's own floor is lowered, so that only the server can refuse.
  const old = await answerOf(httpsRequest, { host: hostname, port, ca: certificates.ca, maxVersion: 'TLSv1.1',
    minVersion: 'TLSv1', ciphers: 'DEFAULT@SECLEVEL=0' });
  assert.notEqual(old, 200);
  assert.equal(await answerOf(httpsRequest, { host: hostname, port, ca: certificates.ca }), 200, 'TLS 1.2+ serves');
});
