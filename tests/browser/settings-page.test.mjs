// The settings page in a real browser at a desktop and a phone width, against the rig's real servers: the banner
// a save answers in ("Saved", or beside a server's fields the log-on that server refused, in its own words) beside
// the alerts, a reload that shows no old banner, number fields with their ranges, and the custom provider's fields
// shown only for that provider, with the redirect address to register beside the provider.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, logIn, rigEnvironment, rigSettings } from './support/grelvane.mjs';
import { newMailbox, startOnMailbox } from './support/mailbox.mjs';

const baseSettings = await rigSettings();
const skip = baseSettings ? false : 'the test rig is not running (GRELVANE_RIG)';
const rig = rigEnvironment();
const kWidths = [['desktop', 1280, 800], ['phone', 390, 844]];

let grelvane;
let browser;
let page;
let user;
let alerts = [];

const bannerText = (where) => page.locator(`${where} .banner`).innerText();
const hasBanner = async () => (await page.locator('.banner').count()) > 0;

async function openSettings() {
  await page.click('nav >> text=Config');
  await page.waitForURL(/config\.htm/);
}

// Saves the form; resolves on the settings page it returns to, once its banners are there.
async function save() {
  alerts = [];
  await page.click('button:has-text("Save settings")');
  await page.waitForSelector('.banner');
}

before(async () => {
  if (skip) return;
  user = newMailbox(rig);
  grelvane = await startOnMailbox(rig, user, baseSettings);
  browser = await launchBrowser();
  page = await browser.context.newPage();
  page.on('dialog', async (dialog) => {
    alerts.push(dialog.message());
    await dialog.dismiss();
  });
  await logIn(page, grelvane.address, user);
});

after(async () => {
  await browser?.close();
  await grelvane?.stop();
});

for (const [name, width, height] of kWidths) {
  test(`${name}: a save says "Saved", and a reload does not say it again`, { skip }, async () => {
    await page.setViewportSize({ width, height });
    await openSettings();
    assert.equal(await hasBanner(), false);
    await save();
    assert.deepEqual(await page.locator('.banner').allInnerTexts(), ['Saved']);
    assert.deepEqual(alerts, []);
    assert.equal(await page.locator('.server-note .banner').count(), 0);
    await page.reload();
    await page.waitForSelector('#CHECK_MIN');
    assert.equal(await hasBanner(), false, 'a reload shows no old banner');
  });

  test(`${name}: a log-on the servers refuse is said beside their fields, in their own words`, { skip }, async () => {
    await page.setViewportSize({ width, height });
    await openSettings();
    await page.fill('#POP_PASSWORD', 'not-the-password');
    await page.fill('#SMTP_USER', user.name);
    await page.fill('#SMTP_PASSWORD', 'not-the-password');
    await save();
    await page.waitForSelector('#smtp-note .banner');
    // The alerts of the page stay.
    assert.deepEqual(alerts, ['Cannot log onto POP3 Server!', 'Cannot log onto SMTP Server!']);
    assert.match(await bannerText('#pop-note'), /^Saved, but the POP3 server refused the log-on: -ERR \S.*$/);
    assert.match(await bannerText('#smtp-note'), /^Saved, but the SMTP server refused the log-on: 535 \S.*$/);
    assert.equal(await page.locator('.banner').count(), 2, 'no plain "Saved" beside the failures');
    const note = await page.locator('#pop-note').boundingBox();
    const field = await page.locator('#POP_PASSWORD').boundingBox();
    assert.ok(note.y > field.y && note.y - (field.y + field.height) < 40, 'the POP3 banner stands below its fields');

    await page.reload();
    await page.waitForSelector('#CHECK_MIN');
    assert.equal(await hasBanner(), false, 'a reload shows no old banner');

    await page.fill('#POP_PASSWORD', user.password);
    await page.fill('#SMTP_PASSWORD', user.password);
    await save();
    assert.deepEqual(alerts, []);
    assert.equal(await page.locator('.banner').innerText(), 'Saved');
  });

  test(`${name}: number fields offer their ranges`, { skip }, async () => {
    await page.setViewportSize({ width, height });
    await openSettings();
    const range = (id) => page.locator(`#${id}`).evaluate((field) => [field.type, field.min, field.max]);
    assert.deepEqual(await range('CHECK_MIN'), ['number', '10', '60']);
    assert.deepEqual(await range('SESSION_MIN'), ['number', '10', '60']);
    assert.deepEqual(await range('MAX_SPAM_SIZE'), ['number', '10', '30000']);
    assert.deepEqual(await range('HTTP_PORT_CFG'), ['number', '1', '65535']);
    assert.deepEqual(await range('MESSAGES_PER_PAGE'), ['number', '1', '32767']);
    await page.fill('#CHECK_MIN', '5');
    assert.equal(await page.locator('#CHECK_MIN').evaluate((field) => field.validity.rangeUnderflow), true);
    await page.fill('#CHECK_MIN', '30');
  });

  test(`${name}: the custom provider's fields show only for it; the redirect address stands beside`, { skip },
    async () => {
      await page.setViewportSize({ width, height });
      await openSettings();
      const port = new URL(grelvane.address).port;
      assert.equal(await page.textContent('#oauth2-redirect code'), `http://127.0.0.1:${port}/oauth2/callback`);
      assert.ok(await page.isVisible('#oauth2-redirect'));
      const custom = page.locator('#oauth2-custom');
      assert.equal(await custom.isVisible(), false, 'no provider: no custom fields');
      await page.selectOption('#OAUTH2_PROVIDER', 'custom');
      assert.ok(await custom.isVisible());
      assert.ok(await page.isVisible('#OAUTH2_TOKEN_URL'));
      await page.selectOption('#OAUTH2_PROVIDER', 'google');
      assert.equal(await custom.isVisible(), false);
      assert.ok(await page.isVisible('#OAUTH2_CLIENT_ID'), 'the fields every provider needs stay');
      await page.selectOption('#OAUTH2_PROVIDER', 'none');
    });
}
