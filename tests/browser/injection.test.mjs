// Hostile values from injection-corpus.json in the sender, subject, date, bodies and spam file names of real
// messages: in the rig's mailbox for the Inbox, in spam files for the SpamBox. Chromium opens both lists and every
// message view. No dialog may open, no script of a message may run (window.pwned stays unset), nothing may be
// asked of another host, and the interface's own forms and buttons still work on the same page.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launchBrowser, logIn, rigEnvironment, rigSettings, watchOutsideRequests } from './support/grelvane.mjs';
import { deliver, newMailbox, startOnMailbox } from './support/mailbox.mjs';

const baseSettings = await rigSettings();
const skip = baseSettings ? false : 'the test rig is not running (GRELVANE_RIG)';
const rig = rigEnvironment();
const corpus = JSON.parse(readFileSync(new URL('./injection-corpus.json', import.meta.url), 'utf8'));
const kMailboxCases = corpus.filter((entry) => entry.in !== 'file');
const kDate = 'Fri, 18 Dec 2026 10:00:00 +0000';
const kUtf7Subject = '=?utf-7?Q?+ADw-script+AD4-alert(1)+ADw-/script+AD4-?=';

let grelvane;
let browser;
let page;
let outsideRequests;
const dialogs = [];

const base64 = (text) => Buffer.from(text, 'utf8').toString('base64');

function headersOf(entry, i) {
  const headers = { From: `Case ${i} <case${i}@x.test>`, Subject: `Case ${i}`, Date: kDate };
  if (entry.in === 'from') headers.From = entry.value;
  if (entry.in === 'subject') headers.Subject = entry.value;
  if (entry.in === 'date') headers.Date = entry.value;
  if (entry.in === 'encoded') {
    headers.From = `=?utf-8?B?${base64(entry.value)}?= <enc${i}@x.test>`;
    headers.Subject = `=?utf-8?B?${base64(entry.value)}?=`;
  }
  if (entry.in === 'charset') headers.Subject = kUtf7Subject;
  return headers;
}

function bodyOf(entry) {
  const boundary = 'b0undary';
  switch (entry.in) {
    case 'text': return ['Content-Type: text/plain; charset=utf-8', entry.value];
    case 'html': return ['Content-Type: text/html; charset=utf-8', entry.value];
    case 'charset': return ['Content-Type: text/html; charset="x-no-such-charset"', entry.value];
    case 'multipart': return [`Content-Type: multipart/alternative; boundary="${boundary}"`,
      `--${boundary}\r\nContent-Type: text/plain\r\n\r\nplain\r\n--${boundary}\r\n` +
      `Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n${base64(entry.value)}\r\n` +
      `--${boundary}--`];
    default: return ['Content-Type: text/plain', 'A plain body.'];
  }
}

// The message's bytes; a broken charset's text goes in as one byte per character.
function messageOf(entry, i) {
  const [contentType, body] = bodyOf(entry);
  const head = Object.entries(headersOf(entry, i)).map(([name, value]) => `${name}: ${value}\r\n`).join('');
  return Buffer.from(`${head}MIME-Version: 1.0\r\n${contentType}\r\n\r\n${body}\r\n`,
    entry.in === 'charset' ? 'latin1' : 'utf8');
}

function fillSpamFolder(folder) {
  mkdirSync(join(folder, 'spam'), { recursive: true });
  corpus.forEach((entry, i) => {
    const name = entry.in === 'file' ? entry.value : `case-${String(i).padStart(2, '0')}`;
    writeFileSync(join(folder, 'spam', `${name}.txt`), Buffer.concat([messageOf(entry, i), Buffer.from('\r\n')]));
  });
}

function watchDialogs(target) {
  target.on('dialog', async (dialog) => {
    dialogs.push(dialog.message());
    await dialog.dismiss();
  });
}

before(async () => {
  if (skip) return;
  const user = newMailbox(rig);
  grelvane = await startOnMailbox(rig, user, { ...baseSettings, MESSAGES_PER_PAGE: 100 });
  fillSpamFolder(grelvane.folder);
  deliver(rig, user, kMailboxCases.map((entry) => messageOf(entry, corpus.indexOf(entry))));
  browser = await launchBrowser();
  outsideRequests = watchOutsideRequests(browser.context, grelvane.address);
  browser.context.on('page', watchDialogs);
  page = await browser.context.newPage();
  await logIn(page, grelvane.address, user);
});

after(async () => {
  await browser?.close();
  await grelvane?.stop();
});

function assertUntouched(where) {
  assert.deepEqual(dialogs, [], `a dialog opened on ${where}`);
  assert.deepEqual(outsideRequests, [], `a request left for another host from ${where}`);
}

// Each row holds only the cells, links, check boxes and the one verdict button the page builds, with only their
// attributes; a sender link's script is one string put into the add field, with at most the restore box ticked
// after it.
async function assertRowsAreTheInterfaceOwn(rowCount, verdictRoute) {
  const rows = await page.locator('table.mail tbody tr').evaluateAll((trs) => trs.map((tr) => ({
    cells: tr.children.length,
    tags: [...tr.querySelectorAll('*')].map((element) => element.tagName)
      .filter((tag) => !['TD', 'A', 'INPUT', 'SPAN', 'BUTTON'].includes(tag)),
    attributes: [...tr.querySelectorAll('*')].flatMap((element) => element.getAttributeNames()),
    scripts: [...tr.querySelectorAll('a[onclick]')].map((link) => link.getAttribute('onclick')),
    buttons: [...tr.querySelectorAll('button')].map((button) => button.getAttribute('formaction').replace(/\?.*/, '')),
  })));
  assert.equal(rows.length, rowCount);
  const ownAttributes = ['class', 'valign', 'href', 'onclick', 'target', 'align', 'style', 'name', 'type', 'value',
    'id', 'title', 'hidden', 'formaction'];
  for (const row of rows) {
    assert.deepEqual(row.tags, []);
    assert.ok(row.cells === 6 || row.cells === 7, `a row of ${row.cells} cells`);
    assert.deepEqual(row.attributes.filter((name) => !ownAttributes.includes(name)), []);
    for (const script of row.scripts) assert.match(script, /^form1\.addtolist\.value="[^"]*"(;R\d+\.checked=1;)?$/);
    assert.deepEqual(row.buttons, [verdictRoute]);
  }
}

// A name or subject shows as the very text of its tooltip: nothing of it became markup on the way.
async function assertTooltipsAreTheShownText() {
  const clips = await page.locator('table.mail tbody .clip').evaluateAll((spans) => spans.map((span) => ({
    title: span.title,
    shown: span.querySelector('.whole').innerText,
  })));
  assert.ok(clips.length > 0);
  for (const { title, shown } of clips) assert.equal(title, shown);
}

async function clickEverySenderLink() {
  const links = page.locator('table.mail tbody a[onclick]');
  for (let i = 0, count = await links.count(); i < count; i++) {
    await links.nth(i).hover();
    await links.nth(i).click();
  }
  assert.equal(await page.evaluate(() => window.pwned), undefined, 'a sender link ran a message script');
}

// The view's own markup around the message: the header fields as text, and only its own forms.
async function assertViewIsTheInterfaceOwn(view, forms) {
  assert.equal(await view.locator('.fields dd *').count(), 0, 'markup of the message in a header field');
  assert.deepEqual(await view.locator('form').evaluateAll((all) => all.map((f) => f.getAttribute('action')
    .replace(/\?.*/, ''))), forms);
  assert.equal(await view.locator('main iframe').count(), 1);
  assert.equal(await view.locator('iframe.message').getAttribute('sandbox'), '');
}

// Every message view of the list in a tab of its own; a view that does not exist would be a broken link. The
// message's links, in its frame, are clicked too.
async function openEveryView(linkStart, forms) {
  const hrefs = await page.locator(`table.mail tbody a[href^="${linkStart}"]`)
    .evaluateAll((links) => links.map((link) => link.href));
  const view = await browser.context.newPage();
  try {
    for (const href of hrefs) {
      await view.goto(href, { waitUntil: 'load' });
      for (const frame of view.frames()) {
        await frame.locator('a[href^="javascript:"]').evaluateAll((links) => links.forEach((link) => link.click()));
      }
      await view.waitForTimeout(50);
      assert.equal(view.url(), href, 'a message view went elsewhere');
      for (const frame of view.frames()) {
        assert.equal(await frame.evaluate(() => window.pwned).catch(() => undefined), undefined,
          `a message script ran in ${href}`);
      }
      assert.doesNotMatch(await view.content(), /Requested email does not exist!/, href);
      await assertViewIsTheInterfaceOwn(view, forms);
    }
  } finally {
    await view.close();
  }
  return hrefs.length;
}

// The page's own script still runs: its select-all button ticks the whole column, or clears it when all are ticked.
async function assertSelectAllWorks(column, prefix, rowCount) {
  const ticked = () => page.locator(`table.mail input[name^=${prefix}]:checked`).count();
  await page.click(`th:has-text("${column}") button`);
  const first = await ticked();
  await page.click(`th:has-text("${column}") button`);
  assert.deepEqual([first, await ticked()].sort((a, b) => a - b), [0, rowCount]);
}

async function addSenderToEnemyList(address) {
  await page.locator('table.mail tbody a[onclick]', { hasText: address }).click();
  assert.equal(await page.inputValue('#addtolist'), address);
  await page.click('button:has-text("Add to EnemyList")');
  await page.waitForURL(/\?s=[A-Z]{64}$/i);
  const enemies = readFileSync(join(grelvane.folder, 'data', 'enemylist.txt'), 'utf8');
  assert.match(enemies, new RegExp(`^${address}\r$`, 'm'));
}

test('the SpamBox shows every hostile row as text, its views run nothing, its forms work', { skip }, async () => {
  await assertRowsAreTheInterfaceOwn(corpus.length, 'notspam.cgi');
  await assertTooltipsAreTheShownText();
  await clickEverySenderLink();
  await assertSelectAllWorks('Restore', 'R', corpus.length);
  assert.equal(await openEveryView('displayspam.cgi', ['notspam.cgi', 'deleterestore.cgi']), corpus.length);
  const plainSender = `case${corpus.findIndex((entry) => entry.in === 'file')}@x.test`;
  await addSenderToEnemyList(plainSender);
  assertUntouched('the SpamBox');
});

test('the Inbox shows every hostile message as text, its views run nothing, its forms work', { skip }, async () => {
  await page.click('nav >> text=Inbox');
  await page.waitForURL(/displayinbox\.htm/i);
  await assertRowsAreTheInterfaceOwn(kMailboxCases.length, 'isspam.cgi');
  await assertTooltipsAreTheShownText();
  await clickEverySenderLink();
  await assertSelectAllWorks('Delete', 'D', kMailboxCases.length);
  assert.equal(await openEveryView('displayemail.cgi', ['isspam.cgi', 'delete.cgi']), kMailboxCases.length);
  await addSenderToEnemyList(`case${corpus.findIndex((entry) => entry.in === 'text')}@x.test`);
  assertUntouched('the Inbox');
});

// The banner of the page an action returned to.
async function bannerAfter(click, page_) {
  await Promise.all([page_.waitForURL(/&note=/, { timeout: 30000 }), click()]);
  return page_.innerText('.banner');
}

test('a hostile file name and a hostile sender reach their own message by one click', { skip }, async () => {
  await page.click('nav >> text=SpamBox');
  const files = corpus.filter((entry) => entry.in === 'file');
  for (const entry of files) {
    const row = page.locator('table.mail tbody tr', { hasText: new RegExp(`Case ${corpus.indexOf(entry)}\\b`) });
    const banner = await bannerAfter(() => row.locator('button:has-text("Not spam")').click(), page);
    assert.match(banner, new RegExp(`^Restored to .*: 'Case ${corpus.indexOf(entry)}' from `), entry.name);
    assert.ok(!existsSync(join(grelvane.folder, 'spam', `${entry.value}.txt`)), entry.name);
  }
  await page.click('nav >> text=Inbox');
  const hostile = corpus.findIndex((entry) => entry.name === 'tag break in the sender');
  const row = page.locator('table.mail tbody tr', { hasText: new RegExp(`Case ${hostile}\\b`) });
  const banner = await bannerAfter(() => row.locator('button:has-text("Spam")').click(), page);
  assert.match(banner, new RegExp(`^Copied to the SpamBox: 'Case ${hostile}' from .*test mode is on`));
  assert.match(readFileSync(join(grelvane.folder, 'data', 'enemylist.txt'), 'utf8'), /^a@x\.test\r$/m);
  assertUntouched('the one-click verdicts');
});
