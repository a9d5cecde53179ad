// A new install set up headless, as a user would: an empty program folder, the log-in page of this machine's
// browser, the set-up form against the rig's Dovecot, and the user lands logged in with Grelvane.ini written. A
// browser on another machine (a network namespace) is told to set up on this one, and cannot.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { otherMachine } from './support/elsewhere.mjs';
import { launchBrowser, rigEnvironment, startGrelvane } from './support/grelvane.mjs';
import { newMailbox, withoutTlsOffer } from './support/mailbox.mjs';

const rig = rigEnvironment();
if (!rig && process.env.GRELVANE_REQUIRE_RIG === '1') throw new Error('the test rig is not running (GRELVANE_RIG)');
const skip = rig ? false : 'the test rig is not running (GRELVANE_RIG)';

let browser;
let grelvane;
let popProxy;

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  // The program trusts only the system's certificates, which the rig's are not among: the server's TLS offer is
  // hidden, so the set-up meets a server without TLS, as some users' servers are.
  popProxy = await withoutTlsOffer(rig.GRELVANE_RIG_HOST, rig.GRELVANE_RIG_POP3_PORT);
  grelvane = await startGrelvane(null);
});

after(async () => {
  await browser?.close();
  await grelvane?.stop();
  popProxy?.close();
});

const settingsFile = (folder = grelvane.folder) => readFileSync(join(folder, 'Grelvane.ini'), 'utf8');

// The program writes it once it holds its folder, a moment after it serves.
async function settingsFileWritten(folder = grelvane.folder) {
  for (let tries = 0; tries < 100 && !existsSync(join(folder, 'Grelvane.ini')); tries++) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return settingsFile(folder);
}

// A request's line is logged once its answer is written, which may be a moment after the browser has it.
async function logOnceItShows(instance, pattern) {
  for (let tries = 0; tries < 100 && !pattern.test(instance.log()); tries++) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return instance.log();
}

async function submit(page, password) {
  await page.fill('input[name=POP_PASSWORD]', password);
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
}

async function notice(page) {
  return (await page.textContent('tbody > tr:first-child')).trim();
}

test('another machine is told to set up on this one, and its form is not taken', { skip }, async (t) => {
  const elsewhere = otherMachine();
  if (elsewhere.missing) return t.skip(elsewhere.missing);
  let newInstall;
  let farBrowser;
  try {
    newInstall = await startGrelvane(null, elsewhere.hereLauncher);
    farBrowser = await launchBrowser(
      [`--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE ${elsewhere.here}`], elsewhere.browser);
    const page = await farBrowser.context.newPage();
    const { port } = new URL(newInstall.address);
    await page.goto(`http://${elsewhere.here}:${port}/`);
    assert.equal(await page.title(), 'Grelvane Login');
    assert.match(await page.textContent('main'), /not set up yet\. Open this page in a browser on the machine/);
    assert.equal(await page.locator('input[name=POP_SERVER]').count(), 0);
    const answer = await page.evaluate(async () => {
      const form = { POP_SERVER: 'x', POP_ACCOUNT: 'eve', POP_PASSWORD: 'pw', EMAIL_ADDRESS: 'eve@x.test', END: '1' };
      return (await fetch('/setup.cgi', { method: 'POST', body: new URLSearchParams(form) })).text();
    });
    assert.doesNotMatch(answer, /displaySpambox/i);
    assert.match(await logOnceItShows(newInstall, /setup\.cgi request complete/), /setup\.cgi request complete/,
      'the request reached grelvane');
    assert.match(await settingsFileWritten(newInstall.folder), /^POP_ACCOUNT=\r$/m, 'nothing was set up');
  } finally {
    await farBrowser?.close();
    await newInstall?.stop();
    elsewhere.remove();
  }
});

test('a new install sets itself up from the log-in page and lands logged in', { skip }, async () => {
  assert.match(await settingsFileWritten(), /^POP_ACCOUNT=\r$/m, 'the settings file is there from the first start');
  const user = newMailbox(rig);
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(`${grelvane.address}/`);
  assert.equal(await page.title(), 'Grelvane Set-up');
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'fits a phone');
  for (const field of ['POP_SERVER', 'POP_ACCOUNT', 'POP_PASSWORD', 'EMAIL_ADDRESS', 'SMTP_SERVER']) {
    const box = await page.locator(`input[name=${field}]`).boundingBox();
    assert.ok(box.height >= 44, `${field} is ${box.height} px high`);
  }
  await page.fill('input[name=POP_SERVER]', `127.0.0.1:${popProxy.port}`);
  await page.fill('input[name=POP_ACCOUNT]', user.name);
  await page.fill('input[name=EMAIL_ADDRESS]', user.address);

  await submit(page, user.password);
  assert.match(await notice(page), /Cannot log onto the POP3 server: the server offers no TLS\./);
  assert.equal(await page.inputValue('input[name=POP_ACCOUNT]'), user.name, 'what was typed stays');
  assert.equal(await page.inputValue('input[name=POP_PASSWORD]'), '', 'the password does not come back');

  await page.check('input[name=ALLOW_PLAIN_TEXT]');
  await submit(page, 'not-the-password');
  assert.match(await notice(page), /the server answered "-ERR \[AUTH\] Authentication failed\."/);
  assert.ok(await page.isChecked('input[name=ALLOW_PLAIN_TEXT]'));
  assert.match(settingsFile(), /^POP_ACCOUNT=\r$/m, 'nothing is saved before the log-on works');

  await submit(page, user.password);
  // The banner came in the address, which the page drops once it has shown it.
  await page.waitForURL(/\/displaySpambox\.htm\?s=[A-Z]{64}$/i);
  assert.match(await page.textContent('.banner'), new RegExp(`Set up for ${user.name} at 127\\.0\\.0\\.1:`));
  assert.equal(await page.locator('nav >> text=Config').count(), 1, 'a page of the session');

  const saved = settingsFile();
  for (const line of [`POP_SERVER=127.0.0.1:${popProxy.port}`, `POP_ACCOUNT=${user.name}`,
    `EMAIL_ADDRESS=${user.address}`, 'SMTP_SERVER=', 'ALLOW_PLAIN_TEXT=TRUE']) {
    assert.ok(saved.includes(`${line}\r\n`), `${line} in\n${saved}`);
  }
  assert.match(saved, /^POP_PASSWORD=dp1:\S+\r$/m, 'the password is stored protected');
  assert.ok(!saved.includes(user.password), 'never in the clear');

  // From now on the log-in page logs in with what was set up.
  await page.click('nav >> text=Logout');
  await page.waitForURL(`${grelvane.address}/`);
  assert.equal(await page.title(), 'Grelvane Login');
  await page.close();
});
