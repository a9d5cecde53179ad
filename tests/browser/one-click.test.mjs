// The one-click verdicts and the message view, in a real browser against a real grelvane on the rig: the three
// tasks a user comes for, walked as a user would (get a wrongly caught message back, mark a message of the Inbox as
// spam, see why a message was spam), the buttons at a desktop and a phone width, and a click on an older page.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { rigEnvironment, rigSettings } from './support/grelvane.mjs';
import { browseAs, deliver, mailboxTexts, newMailbox, startOnMailbox } from './support/mailbox.mjs';

const baseSettings = await rigSettings();
const skip = baseSettings ? false : 'the test rig is not running (GRELVANE_RIG)';
const rig = rigEnvironment();
const kWidths = [1280, 390];
const kTapTarget = 44;

let grelvane;
let browser;
let page;
let user;
let outsideRequests;

function messageText(from, subject, body) {
  return `From: ${from}\r\nTo: ${user.address}\r\nSubject: ${subject}\r\nDate: Mon, 04 Jan 2027 09:30:00 +0000\r\n` +
    `\r\n${body}\r\n`;
}

function storeSpam(name, from, subject, body) {
  mkdirSync(join(grelvane.folder, 'spam'), { recursive: true });
  writeFileSync(join(grelvane.folder, 'spam', `${name}.txt`), `${messageText(from, subject, body)}\r\n`);
}

const listFile = (name) => readFileSync(join(grelvane.folder, 'data', `${name}.txt`), 'utf8');
const rowOf = (target, subject) => target.locator('table.mail tbody tr', { hasText: subject });
const bannerLines = async (target) =>
  (await target.innerText('.banner')).split('\n').map((line) => line.trim()).filter((line) => line);

// Opens the message of the row in the tab it opens in (a new one, as NEW_WINDOW is on by default).
async function openMessage(subject) {
  const [view] = await Promise.all([
    browser.context.waitForEvent('page'),
    rowOf(page, subject).locator('td').nth(2).locator('a').click(),
  ]);
  await view.waitForLoadState();
  return view;
}

async function waitForMailbox(matches) {
  for (let wait = 0; wait < 100; wait++) {
    if (mailboxTexts(rig, user).some((text) => matches.test(text))) return true;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return false;
}

before(async () => {
  if (skip) return;
  user = newMailbox(rig);
  grelvane = await startOnMailbox(rig, user, { ...baseSettings, TEST_MODE: 'FALSE' });
  writeFileSync(join(grelvane.folder, 'data', 'friendlist.txt'), 'team@example.org\r\n');
  ({ browser, page, outsideRequests } = await browseAs(grelvane, user));
});

after(async () => {
  await browser?.close();
  await grelvane?.stop();
});

test('a wrongly caught message comes back in one click, and its sender is a friend from then on', { skip }, async () => {
  storeSpam('invoice-1', 'Ann Berg <ann@example.org>', 'Your invoice', 'Please find the invoice attached.');
  await page.click('nav >> text=SpamBox');
  const view = await openMessage('Your invoice');
  assert.equal(await view.textContent('.verdict'), 'Spam: no FriendList or SubjectList match, not bigger than 150 K');
  await Promise.all([view.waitForURL(/displayspambox\.htm\?s=[A-Z]{64}&note=/, { timeout: 30000 }),
    view.click('button:has-text("Not spam")')]);
  assert.deepEqual(await bannerLines(view), [`Restored to ${user.address}: 'Your invoice' from Ann Berg ` +
    '<ann@example.org>; ann@example.org added to the FriendList']);
  assert.equal(await rowOf(view, 'Your invoice').count(), 0);
  assert.ok(!existsSync(join(grelvane.folder, 'spam', 'invoice-1.txt')));
  assert.match(listFile('friendlist'), /^ann@example\.org\r$/m);
  assert.ok(await waitForMailbox(/Subject: Your invoice/), 'the message is back in the mailbox');
  await view.click('nav >> text=Inbox');
  assert.equal(await rowOf(view, 'Your invoice').count(), 1);
  await view.close();
});

test('a message of the Inbox goes to the SpamBox in one click, and its sender is an enemy', { skip }, async () => {
  deliver(rig, user, [messageText('Pill Shop <deals@pills.example>', 'Cheap pills', 'Buy now.')]);
  await page.click('nav >> text=Inbox');
  await Promise.all([page.waitForURL(/displayinbox\.htm\?s=[A-Z]{64}&note=/, { timeout: 30000 }),
    rowOf(page, 'Cheap pills').locator('button:has-text("Spam")').click()]);
  assert.deepEqual(await bannerLines(page), ["Moved to the SpamBox: 'Cheap pills' from Pill Shop " +
    '<deals@pills.example>; deals@pills.example added to the EnemyList']);
  assert.equal(await rowOf(page, 'Cheap pills').count(), 0);
  assert.ok(!mailboxTexts(rig, user).some((text) => /Cheap pills/.test(text)), 'gone from the server');
  assert.match(listFile('enemylist'), /^deals@pills\.example\r$/m);
  await page.click('nav >> text=SpamBox');
  assert.equal(await rowOf(page, 'Cheap pills').count(), 1);
});

test('a message of the SpamBox says why it was spam, and Back leads to the SpamBox', { skip }, async () => {
  await page.click('nav >> text=SpamBox');
  const view = await openMessage('Cheap pills');
  assert.equal(await view.textContent('.verdict'), 'Spam: EnemyList "deals@pills.example"');
  const [from, to, date, subject] = await view.locator('.fields dd').allTextContents();
  assert.deepEqual([from, to, subject], ['Pill Shop <deals@pills.example>', user.address, 'Cheap pills']);
  assert.match(date, /^01-0[34]-2027 /);
  assert.match(await view.title(), /^Grelvane: Cheap pills/);
  assert.equal((await view.frameLocator('iframe.message').locator('body').textContent()).trim(), 'Buy now.');
  await view.click('text=Back to the SpamBox');
  await view.waitForURL(/displayspambox\.htm/);
  await view.close();
});

// What a finger meets: every button of the rows and of the view is a tap target, nothing scrolls sideways, and a
// phone lays the view out at its own width.
async function assertFits(target, buttons, width) {
  assert.equal(await target.evaluate(() => document.documentElement.clientWidth), width);
  assert.ok(await target.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'scrolls sideways');
  for (const button of await target.locator(buttons).all()) {
    const box = await button.boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= width, `a button outside the screen: ${JSON.stringify(box)}`);
    if (width < 400) assert.ok(box.height >= kTapTarget, `a button of ${box.height} px`);
  }
}

test('the buttons of the rows and the views are at hand on a desktop and a phone', { skip }, async () => {
  storeSpam('width-1', 'Promo <promo@shop.example>', 'A long subject of a promotion that runs on and on', 'x');
  deliver(rig, user, [messageText('Kim <kim@example.org>', 'Dinner', 'At eight.')]);
  try {
    for (const width of kWidths) {
      await page.setViewportSize({ width, height: 844 });
      await page.click('nav >> text=SpamBox');
      await assertFits(page, 'table.mail td.verdict button', width);
      await page.click('nav >> text=Inbox');
      await assertFits(page, 'table.mail td.verdict button', width);
      for (const [box, subject, buttons] of [['SpamBox', 'A long subject', ['Not spam', 'Delete']],
        ['Inbox', 'Dinner', ['Spam', 'Delete']]]) {
        await page.click(`nav >> text=${box}`);
        const view = await openMessage(subject);
        await view.setViewportSize({ width, height: 844 });
        assert.deepEqual((await view.locator('.view-actions button').allTextContents()), buttons);
        await assertFits(view, '.view-actions button', width);
        const frame = await view.locator('iframe.message').boundingBox();
        assert.ok(frame.width <= width && frame.height >= 200, `the message frame is ${frame.width} x ${frame.height}`);
        await view.close();
      }
    }
  } finally {
    await page.setViewportSize({ width: 1280, height: 800 });
  }
});

test('a click on an older page names its message: once that is gone, nothing else is touched', { skip }, async () => {
  deliver(rig, user, [messageText('Lee <lee@ads.example>', 'Offer A', 'a'), messageText('Mo <mo@x.example>', 'Offer B', 'b')]);
  await page.click('nav >> text=Inbox');
  const older = await browser.context.newPage();
  await older.goto(page.url());
  await Promise.all([page.waitForURL(/&note=/, { timeout: 30000 }),
    rowOf(page, 'Offer A').locator('button:has-text("Spam")').click()]);
  const enemies = listFile('enemylist');

  await Promise.all([older.waitForURL(/&note=/, { timeout: 30000 }),
    rowOf(older, 'Offer A').locator('button:has-text("Spam")').click()]);
  assert.match((await bannerLines(older))[0], /^Nothing was done: the message \S+ is not on the server any more\.$/);
  assert.ok(mailboxTexts(rig, user).some((text) => /Offer B/.test(text)), 'the other message stays');
  assert.equal(listFile('enemylist'), enemies);
  await older.close();
});

test('no page or message asked for anything outside', { skip }, async () => {
  assert.deepEqual(outsideRequests, []);
});
