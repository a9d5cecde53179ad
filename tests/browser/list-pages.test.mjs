// The list pages in a real browser at a desktop and a phone width: a delete button per entry that names the entry
// (a stale page never deletes another one), a filter, a count, the confirmation of a broad or short entry, and the
// banner every action answers in. No mail server is needed.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { freePort, launchBrowser, logIn, startGrelvane } from './support/grelvane.mjs';

const user = { name: 'lists', password: 'lists-password' };
// Five of the six caught senders are at .com addresses.
const kSenders = ['win@lucky.com', 'deals@meds.com', 'profit@coin.com', 'news@shop.com', 'info@bank.com',
  'anna@example.org'];
const kWidths = [['desktop', 1280, 800], ['phone', 390, 844]];

let grelvane;
let browser;
let page;

const friendList = () => readFileSync(join(grelvane.folder, 'data', 'friendlist.txt'), 'utf8');
const setFriendList = (entries) =>
  writeFileSync(join(grelvane.folder, 'data', 'friendlist.txt'), entries.map((e) => `${e}\r\n`).join(''));
const shownEntries = async (on = page) =>
  (await on.locator('#entries td.entry:visible').allTextContents()).map((text) => text.trim());
// Waits for the page an action returns to, with its banner.
const bannerIs = (text, on = page) => on.waitForFunction(
  (wanted) => document.querySelector('.banner')?.textContent.trim() === wanted, text);
const rowOf = (entry, on = page) => on.locator('#entries tr', { has: on.locator(`td.entry[title="${entry}"]`) });

async function openFriendList(on = page) {
  await on.click('nav >> text=FriendList');
  await on.waitForURL(/displayFriendList\.htm/i);
}

async function addEntry(entry) {
  await page.fill('#addtolist', entry);
  await page.click('button:text-is("Add")');
}

before(async () => {
  grelvane = await startGrelvane({ POP_ACCOUNT: user.name, POP_PASSWORD: user.password, HTTP_PORT_CFG: await freePort() });
  const spam = join(grelvane.folder, 'spam');
  mkdirSync(spam, { recursive: true });
  kSenders.forEach((sender, i) =>
    writeFileSync(join(spam, `caught-${i}.txt`), `From: ${sender}\r\nSubject: Offer ${i}\r\n\r\nBody\r\n`));
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await logIn(page, grelvane.address, user);
});

after(async () => {
  await browser?.close();
  await grelvane?.stop();
});

for (const [name, width, height] of kWidths) {
  test(`${name}: entries are added and deleted each by its own button, each action in a banner`, async () => {
    await page.setViewportSize({ width, height });
    setFriendList([]);
    await openFriendList();
    assert.match(await page.textContent('#entry-count'), /\(0 entries\)/);
    assert.equal(await page.textContent('#entries tr.empty'), 'The FriendList is empty.');

    await addEntry('Anna@Example.org');
    await bannerIs("'anna@example.org' added to the FriendList.");
    await addEntry('friend@club.test');
    await bannerIs("'friend@club.test' added to the FriendList.");
    assert.deepEqual(await shownEntries(), ['anna@example.org', 'friend@club.test']);
    assert.match(await page.textContent('#entry-count'), /\(2 entries\)/);

    const remove = rowOf('friend@club.test').locator('button:text-is("Delete")');
    const box = await remove.boundingBox();
    assert.ok(box.height >= 44 && box.width >= 44, `a finger can hit the delete button: ${JSON.stringify(box)}`);
    await remove.click();
    await bannerIs("'friend@club.test' deleted from the FriendList.");
    assert.equal(friendList(), 'anna@example.org\r\n');
  });

  test(`${name}: a delete from a stale page deletes that entry or nothing, never its row's new entry`, async () => {
    await page.setViewportSize({ width, height });
    setFriendList(['alpha@a.test', 'beta@b.test', 'gamma@c.test']);
    await openFriendList();
    const stale = await browser.context.newPage();
    await stale.setViewportSize({ width, height });
    await stale.goto(page.url());
    assert.deepEqual(await shownEntries(stale), ['alpha@a.test', 'beta@b.test', 'gamma@c.test']);

    // The fresh page deletes alpha; beta moves into the stale page's first row.
    await rowOf('alpha@a.test').locator('button').click();
    await bannerIs("'alpha@a.test' deleted from the FriendList.");
    await rowOf('alpha@a.test', stale).locator('button').click();
    await bannerIs("'alpha@a.test' is not in the FriendList (any more); nothing was deleted.", stale);
    assert.equal(friendList(), 'beta@b.test\r\ngamma@c.test\r\n');
    await stale.close();
  });

  test(`${name}: the filter shows the entries that hold its text, with their count`, async () => {
    await page.setViewportSize({ width, height });
    setFriendList(['alpha@a.test', 'beta@b.test', 'gamma@c.test', 'newsletter@shop.test']);
    await openFriendList();
    await page.fill('#filter', 'ALPHA');
    assert.deepEqual(await shownEntries(), ['alpha@a.test'], 'filtered as the user types');
    await page.click('button:text-is("Filter")');
    await page.waitForURL(/filter=ALPHA/);
    assert.deepEqual(await shownEntries(), ['alpha@a.test']);
    assert.match(await page.textContent('#entry-count'), /\(1 of 4 entries hold 'ALPHA'\)/);
    await page.fill('#filter', 'nothing like it');
    await page.click('button:text-is("Filter")');
    await page.waitForURL(/filter=nothing/);
    assert.equal(await page.textContent('#entries tr.empty'), "No entry holds 'nothing like it'.");
  });

  test(`${name}: a broad or short entry is added only once confirmed, and the confirmation is a POST`, async () => {
    await page.setViewportSize({ width, height });
    setFriendList([]);
    await openFriendList();
    const posts = [];
    page.on('request', (request) => { if (/addtolist\.cgi/i.test(request.url())) posts.push(request.method()); });

    await addEntry('.COM');
    await page.waitForSelector('.confirm');
    assert.equal(await page.textContent('#confirm-title'), "Add '.com' to the FriendList?");
    assert.equal(await page.textContent('#confirm-reach'),
      "It would let through 5 of the 6 messages in the SpamBox: every message whose sender holds '.com'.");
    assert.equal(friendList(), '', 'nothing is added before the confirmation');
    await page.click('button:text-is("Add it anyway")');
    await bannerIs("'.com' added to the FriendList.");
    assert.equal(friendList(), '.com\r\n');

    await addEntry('org');
    await page.waitForSelector('.confirm');
    assert.match(await page.textContent('.confirm'), /It would let through 1 of the 6 messages.*Asked because it is shorter than 4 characters\./s);
    await page.click('.confirm >> text=Cancel');
    await page.waitForURL(/displayFriendList\.htm/i);
    assert.equal(friendList(), '.com\r\n');

    // An ordinary entry goes in at once.
    await addEntry('anna@example.org');
    await bannerIs("'anna@example.org' added to the FriendList.");
    assert.deepEqual(posts, ['POST', 'POST', 'POST', 'POST']);
    page.removeAllListeners('request');
  });
}
