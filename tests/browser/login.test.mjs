// The login walk in a real browser: the login page, a refused and an accepted login, the SpamBox route,
// the logout and the notice on an old address.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, rigSettings, startGrelvane, submitLogin } from './support/grelvane.mjs';

const settings = await rigSettings();
const skip = settings ? false : 'the test rig is not running (GRELVANE_RIG)';
let grelvane;
let browser;

before(async () => {
  if (skip) return;
  grelvane = await startGrelvane(settings);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await grelvane?.stop();
});

test('a wrong password is refused with an alert and leaves the login page', { skip }, async () => {
  const page = await browser.context.newPage();
  const alert = new Promise((resolve) => page.once('dialog', async (dialog) => {
    resolve(dialog.message());
    await dialog.dismiss();
  }));
  await submitLogin(page, grelvane.address, settings.POP_ACCOUNT, `${settings.POP_PASSWORD}x`);
  assert.equal(await alert, 'Login incorrect!');
  await page.waitForURL(`${grelvane.address}/`);
  assert.match(grelvane.log(), new RegExp(`Bad login: ${settings.POP_ACCOUNT}\\r\\n`));
  await page.close();
});

test('the mailbox account logs in, reaches the SpamBox, logs out and an old address shows the notice', { skip },
  async () => {
    const page = await browser.context.newPage();
    await submitLogin(page, grelvane.address, settings.POP_ACCOUNT.toUpperCase(), settings.POP_PASSWORD);
    await page.waitForURL(/\/displaySpambox\.htm\?s=[A-Z]{64}$/);
    const spamBox = page.url();
    assert.match(await page.title(), /^Grelvane SpamBox \(30m\)$/);
    assert.doesNotMatch(await page.content(), /Your session has ended/);

    await page.click('a[href="logout.cgi"]');
    await page.waitForURL(`${grelvane.address}/`);
    assert.ok(await page.isVisible('input[name=POP_PASSWORD]'));

    await page.goto(spamBox);
    assert.match(await page.textContent('body'),
      /Your session has ended\. Please login again\. Your sessions last 30 minutes\./);
    const log = grelvane.log();
    assert.match(log, new RegExp(`Successful login: ${settings.POP_ACCOUNT.toUpperCase()}\\r\\n`));
    assert.match(log, /Logout\r\n/);
    assert.doesNotMatch(log, /[A-Z]{64}/, 'no session id in the log');
    await page.close();
  });

test('the login page fits a phone screen', { skip }, async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 360, height: 640 });
  await page.goto(`${grelvane.address}/`);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
  const button = await page.locator('button[type=submit]').boundingBox();
  assert.ok(button.height >= 40, `the log-in button is ${button.height} px high`);
  await page.close();
});
