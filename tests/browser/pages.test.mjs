// The pages a user logs in for, in a real browser against a real grelvane on the rig: paging through the SpamBox,
// reading a message, the sender link, the list pages, Find in Lists, the Inbox, filter now, restore and delete,
// and the settings with their alerts. Messages that try to run script or load from outside are among the spam.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { freePort, rigEnvironment, rigSettings } from './support/grelvane.mjs';
import { browseAs, deliver, mailboxTexts, newMailbox, startOnMailbox } from './support/mailbox.mjs';

const baseSettings = await rigSettings();
const skip = baseSettings ? false : 'the test rig is not running (GRELVANE_RIG)';
const rig = rigEnvironment();
const kSpamFiles = 42;
const kHostileSender = '"><script>window.pwned=1</script> <evil@x.test>';
const kHostileSubject = '<img src=x onerror="window.pwned=1">';
const kBeaconBody = '<p id="p">Hi</p><script>document.getElementById("p").textContent="ran"</script>' +
  '<img src="http://beacon.example/b.png"><link rel="stylesheet" href="http://beacon.example/s.css">';

let grelvane;
let browser;
let page;
let user;
let outsideRequests;

function spamText(i) {
  const from = i === 3 ? kHostileSender : `Spammer ${i} <spammer${i}@x.test>`;
  const subject = i === 3 ? kHostileSubject : `Offer number ${i}`;
  const html = i === 5;
  return `From: ${from}\r\nSubject: ${subject}\r\nDate: Fri, 18 Dec 2026 10:00:00 +0000\r\n` +
    (html ? 'MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n' : '') +
    `\r\n${html ? kBeaconBody : `Body of offer ${i}`}\r\n`;
}

// 42 spam files, spam-00 the newest, so it heads the first page.
function fillSpamFolder(folder) {
  const spam = join(folder, 'spam');
  mkdirSync(spam, { recursive: true });
  const newest = Math.floor(Date.now() / 1000);
  for (let i = 0; i < kSpamFiles; i++) {
    const file = join(spam, `spam-${String(i).padStart(2, '0')}.txt`);
    writeFileSync(file, spamText(i));
    utimesSync(file, newest - i, newest - i);
  }
}

async function noScriptOfAMessageRan(where) {
  assert.equal(await page.evaluate(() => window.pwned), undefined, `a message's script ran on ${where}`);
}

before(async () => {
  if (skip) return;
  user = newMailbox(rig);
  grelvane = await startOnMailbox(rig, user, baseSettings);
  fillSpamFolder(grelvane.folder);
  ({ browser, page, outsideRequests } = await browseAs(grelvane, user));
});

after(async () => {
  await browser?.close();
  await grelvane?.stop();
});

const pageDescription = () => page.textContent('h1.pagedesc');
const rowCount = () => page.locator('table.mail tbody tr').count();

test('the SpamBox pages through 42 files, 15 at a time', { skip }, async () => {
  assert.match(await pageDescription(), /\(showing 1 - 15 of 42\)/);
  assert.equal(await rowCount(), 15);
  await noScriptOfAMessageRan('the first SpamBox page');
  await page.click('h1.pagedesc >> text=Next');
  assert.match(await pageDescription(), /\(showing 16 - 30 of 42\)/);
  await page.click('h1.pagedesc >> text=Next');
  assert.match(await pageDescription(), /\(showing 31 - 42 of 42\)/);
  assert.equal(await rowCount(), 12);
  assert.equal(await page.locator('h1.pagedesc a', { hasText: 'Next' }).count(), 0);
  await page.click('h1.pagedesc >> text=Prev');
  await page.click('h1.pagedesc >> text=Prev');
  assert.match(await pageDescription(), /\(showing 1 - 15 of 42\)/);
});

test('the select-all buttons tick and clear a whole column', { skip }, async () => {
  const ticked = (prefix) => page.locator(`table.mail input[name^=${prefix}]:checked`).count();
  await page.click('th:has-text("Delete") button');
  assert.deepEqual([await ticked('D'), await ticked('R')], [15, 0]);
  await page.click('th:has-text("Delete") button');
  assert.equal(await ticked('D'), 0);
});

test('every page fits a phone screen, with check boxes a finger can hit', { skip }, async () => {
  await page.setViewportSize({ width: 360, height: 640 });
  try {
    for (const link of ['SpamBox', 'Inbox', 'FriendList', 'Find in Lists', 'Config']) {
      await page.click(`nav >> text=${link}`);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), link);
    }
    await page.click('nav >> text=SpamBox');
    const box = await page.locator('input[name=R0]').boundingBox();
    assert.ok(box.width >= 24 && box.height >= 24, `a check box is ${box.width} x ${box.height} px`);
  } finally {
    await page.setViewportSize({ width: 1280, height: 800 });
  }
});

test('a crafted sender and subject show as text', { skip }, async () => {
  const row = page.locator('table.mail tbody tr').nth(3);
  assert.match(await row.locator('td').nth(0).textContent(), /><script>window\./);
  assert.equal((await row.locator('td').nth(2).innerText()).trim(), kHostileSubject);
  assert.equal(await row.locator('td').nth(2).locator('.cut').textContent(), kHostileSubject.slice(0, 35));
  await row.locator('td').nth(0).locator('a').click();
  await noScriptOfAMessageRan('a crafted sender link');
});

test('a message opens in a new window, its scripts do not run and it loads nothing', { skip }, async () => {
  const [view] = await Promise.all([
    browser.context.waitForEvent('page'),
    page.locator('table.mail tbody tr').nth(5).locator('td').nth(2).locator('a').click(),
  ]);
  await view.waitForLoadState('networkidle');
  assert.equal(await view.frameLocator('iframe.message').locator('#p').textContent(), 'Hi');
  await view.close();

  const [plain] = await Promise.all([
    browser.context.waitForEvent('page'),
    page.locator('table.mail tbody tr').nth(1).locator('td').nth(2).locator('a').click(),
  ]);
  await plain.waitForLoadState();
  // Above the message, the verdict by the program's own lists and its decoded From and Subject.
  assert.equal(await plain.textContent('.verdict'), 'Spam: no FriendList or SubjectList match, not bigger than 150 K');
  const [from, to, , subject] = await plain.locator('.fields dd').allTextContents();
  assert.deepEqual([from, to, subject], ['Spammer 1 <spammer1@x.test>', '<none>', 'Offer number 1']);
  assert.equal((await plain.frameLocator('iframe.message').locator('body').textContent()).trim(), 'Body of offer 1');
  await plain.close();
  assert.deepEqual(outsideRequests, []);
});

test('a sender link fills the add field and ticks its restore box; the sender goes to the EnemyList', { skip },
  async () => {
    await page.locator('table.mail tbody tr').nth(7).locator('td').nth(0).locator('a').click();
    assert.equal(await page.inputValue('#addtolist'), 'spammer7@x.test');
    assert.ok(await page.isChecked('input[name=R7]'));
    await page.click('button:has-text("Add to EnemyList")');
    await page.waitForURL(/displayspambox\.htm/i);
    assert.match(readFileSync(join(grelvane.folder, 'data', 'enemylist.txt'), 'utf8'), /^spammer7@x\.test\r\n/m);
  });

test('list entries are added and deleted on the list page, and found by Find in Lists', { skip }, async () => {
  await page.click('nav >> text=FriendList');
  for (const entry of ['Friend+Club@Example.org ', 'ann@example.org']) {
    await page.fill('#addtolist', entry);
    await page.click('button:has-text("Add")');
    await page.waitForURL(/displayFriendList\.htm/i);
  }
  assert.deepEqual(await page.locator('#entries td.entry').allTextContents(),
    ['ann@example.org', 'friend+club@example.org']);

  await page.click('nav >> text=Find in Lists');
  await page.fill('#findinlists', 'News from FRIEND+club@example.org and spammer7@x.test');
  await page.click('button:has-text("Find")');
  const results = await page.textContent('.results');
  assert.match(results, /FriendList Matches:\s*- friend\+club@example\.org/);
  assert.match(results, /SubjectList Matches:\s*No matches/);
  assert.match(results, /EnemyList Matches:\s*- spammer7@x\.test/);

  await page.click('nav >> text=FriendList');
  await page.locator('#entries tr', { hasText: 'friend+club@example.org' }).locator('button').click();
  await page.waitForFunction(() => /deleted from the FriendList/.test(document.querySelector('.banner')?.textContent));
  assert.deepEqual(await page.locator('#entries td.entry').allTextContents(), ['ann@example.org']);
  assert.equal(readFileSync(join(grelvane.folder, 'data', 'friendlist.txt'), 'utf8'), 'ann@example.org\r\n');
});

test('the Inbox lists the mailbox and opens a message; filter now copies its spam into the SpamBox', { skip }, async () => {
  // Ann is on the FriendList (the test before), Bob is not.
  deliver(rig, user, [
    'From: Ann <ann@example.org>\r\nSubject: Lunch?\r\n\r\nAt noon.\r\n',
    'From: Bob <bob@example.org>\r\nSubject: Report\r\n\r\nAttached.\r\n',
  ]);
  await page.click('nav >> text=Inbox');
  assert.match(await pageDescription(), /\(showing 1 - 2 of 2\)/);
  assert.deepEqual((await page.locator('table.mail tbody tr td:nth-child(3)').allInnerTexts()).map((s) => s.trim()),
    ['Lunch?', 'Report']);
  const [view] = await Promise.all([
    browser.context.waitForEvent('page'),
    page.locator('table.mail').getByRole('link', { name: 'Lunch?', exact: true }).click(),
  ]);
  await view.waitForLoadState();
  assert.equal(await view.textContent('.verdict'), 'Let through: FriendList "ann@example.org"');
  assert.equal((await view.frameLocator('iframe.message').locator('body').textContent()).trim(), 'At noon.');
  await view.close();
  await page.click('nav >> text=Filter now');
  await page.waitForURL(/displayspambox\.htm/i);
  assert.match(await pageDescription(), /of 43\)/);
  assert.match(await page.textContent('table.mail'), /bob@example\.org/);
});

const boxOfRow = (subject, prefix) =>
  page.locator('table.mail tbody tr', { hasText: subject }).locator(`input[name^=${prefix}]`);

// The banner of the page an action returned to, a line for each thing it did.
const bannerLines = async () =>
  (await page.innerText('.banner')).split('\n').map((line) => line.trim()).filter((line) => line);

test('a restored message arrives in the Inbox; deleted ones leave the SpamBox and the server', { skip }, async () => {
  await page.click('nav >> text=SpamBox');
  await boxOfRow('Offer number 10', 'R').check();
  await boxOfRow('Offer number 11', 'D').check();
  await Promise.all([page.waitForURL(/displayspambox\.htm\?s=[A-Z]{64}&note=/i, { timeout: 30000 }),
    page.click('button:has-text("Restore and delete ticked messages")')]);
  assert.match(await pageDescription(), /of 42\)/);
  assert.deepEqual(await bannerLines(), [
    `Restored to ${user.address}: 'Offer number 10' from Spammer 10 <spammer10@x.test>`,
    'Deleted from the SpamBox: spam from spammer11@x.test']);
  assert.ok(existsSync(join(grelvane.folder, 'spam', 'spam-10.txt')), 'a restore alone keeps the spam file');
  assert.ok(!existsSync(join(grelvane.folder, 'spam', 'spam-11.txt')));

  const restored = () => mailboxTexts(rig, user).find((text) => /Subject: Offer number 10/.test(text));
  for (let wait = 0; !restored() && wait < 50; wait++) await new Promise((resolve) => setTimeout(resolve, 100));
  assert.ok(restored(), 'the restored message is in the mailbox');
  await page.click('nav >> text=Inbox');
  assert.match(await page.textContent('table.mail'), /Offer number 10/);

  await boxOfRow('Report', 'D').check();
  await Promise.all([page.waitForURL(/displayinbox\.htm\?s=[A-Z]{64}&note=/i, { timeout: 30000 }),
    page.click('button:has-text("Delete ticked messages from the server")')]);
  assert.deepEqual(await bannerLines(), ['Deleted from the server: mail from bob@example.org']);
  assert.doesNotMatch(await page.textContent('table.mail'), /Report/);
  assert.match(await page.textContent('table.mail'), /Lunch\?/);
});

test('settings are shown, saved, and dead servers get their alerts', { skip }, async () => {
  await page.click('nav >> text=Config');
  assert.equal(await page.inputValue('#CHECK_MIN'), '30');
  assert.equal(await page.inputValue('#POP_PASSWORD'), '*'.repeat(user.password.length));
  assert.ok(await page.isChecked('input[name=TEST_MODE]'));

  const dead = `127.0.0.1:${await freePort()}`;
  await page.fill('#CHECK_MIN', '45');
  await page.fill('#POP_SERVER', dead);
  await page.fill('#SMTP_SERVER', dead);
  const alerts = [];
  page.on('dialog', async (dialog) => {
    alerts.push(dialog.message());
    await dialog.dismiss();
  });
  await page.click('button:has-text("Save settings")');
  await page.waitForURL(/config\.htm/);
  await page.waitForFunction(() => document.querySelector('#CHECK_MIN')?.value === '45');
  // The stored password is not sent to the new POP3 server: it is dropped and asked for again.
  assert.deepEqual(alerts, ['The POP3 password must be entered again for the new server.', 'Cannot log onto SMTP Server!']);
  assert.equal(await page.inputValue('#POP_SERVER'), dead);
  assert.equal(await page.inputValue('#POP_PASSWORD'), '');
  const saved = readFileSync(join(grelvane.folder, 'Grelvane.ini'), 'utf8');
  assert.match(saved, /CHECK_MIN=45\r\n/);
  assert.doesNotMatch(saved, new RegExp(user.password), 'the password is stored protected');
  page.removeAllListeners('dialog');
});

test('no page made the browser ask for anything outside', { skip }, async () => {
  assert.deepEqual(outsideRequests, []);
});
